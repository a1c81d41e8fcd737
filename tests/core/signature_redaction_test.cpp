#include "core/signature_redaction.h"

#include <gtest/gtest.h>

namespace qv::core {
namespace {

TEST(SignatureRedaction, EverySigValueGoesWhateverItsSpelling) {
    struct Case {
        const char* text;
        const char* redacted;
    };
    const Case cases[] = {
        {"GET /c/b?sv=2025-11-05&sig=AbC%2Bd%2Fe%3D&se=2030 HTTP/1.1",
         "GET /c/b?sv=2025-11-05&sig=REDACTED&se=2030 HTTP/1.1"},
        {"?sig=abc+def/ghi==", "?sig=REDACTED"},
        {"sig=first and SIG=second, Sig=third", "sig=REDACTED and SIG=REDACTED, Sig=REDACTED"},
        // As an XML or HTML body writes the query, and as a JSON text does.
        {"<Url>https://a.test/c?sv=1&amp;sig=xyz&amp;sp=r</Url>", "<Url>https://a.test/c?sv=1&amp;sig=REDACTED&amp;sp=r</Url>"},
        {"{\"url\":\"https://a.test/c?sig=xyz\\u0026sp=r\"}", "{\"url\":\"https://a.test/c?sig=REDACTED\\u0026sp=r\"}"},
        // A URL inside another one's query: the "=" and the signature's own
        // characters percent-encoded, once or twice.
        {"copy=https%3A%2F%2Fa.test%2Fc%3Fsv%3D1%26sig%3DAbC%252Bd%26sp%3Dr",
         "copy=https%3A%2F%2Fa.test%2Fc%3Fsv%3D1%26sig%3DREDACTED%26sp%3Dr"},
        {"x=a%253Fsig%253DAb%25252Bc%2526y", "x=a%253Fsig%253DREDACTED%2526y"},
        {"sig%3dabc%2bdef", "sig%3dREDACTED"},
        // Ends at a quote, a blank, a bracket or a line break.
        {"'sig=abc' \"sig=def\" (sig=ghi)\nsig=jkl\r\n", "'sig=REDACTED' \"sig=REDACTED\" (sig=REDACTED)\nsig=REDACTED\r\n"},
        // Nothing to hide, or no sig parameter at all.
        {"sig=", "sig="},
        {"sig=&sv=1", "sig=&sv=1"},
        {"signature=abc; sigma=2; the sig is gone", "signature=abc; sigma=2; the sig is gone"},
        {"HTTP 403 Forbidden: AuthenticationFailed", "HTTP 403 Forbidden: AuthenticationFailed"},
        {"", ""},
        {"sig", "sig"},
        {"%", "%"},
        {"sig%3", "sig%3"},
        {"sig%25", "sig%25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(redact_signatures(c.text), c.redacted);
        // Redacting again changes nothing.
        EXPECT_EQ(redact_signatures(c.redacted), c.redacted);
    }
}

}  // namespace
}  // namespace qv::core
