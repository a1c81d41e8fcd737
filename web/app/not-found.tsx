import { HTTPAccessErrorFallback } from "next/dist/client/components/http-access-fallback/error-fallback";

// The framework's own not-found view, as it stands, inside the document's
// main landmark, so that assistive technology finds the page's content.
export default function NotFound() {
  return (
    <main>
      <HTTPAccessErrorFallback status={404} message="This page could not be found." />
    </main>
  );
}
