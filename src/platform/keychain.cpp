// The keychain on the Secret Service (libsecret). Items carry the attributes
// "service" and "account"; the schema does not require its own name on an
// item, so items written by other tools (`secret-tool store service S
// account A`) are found and replaced too. There is no plaintext fallback:
// when the Secret Service cannot be reached, every call fails.
#include "platform/keychain.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/utf8.h"

namespace qv::platform {

Result<KeychainEntry, KeychainError> KeychainEntry::open(Keychain& keychain, std::string service, std::string account) {
    if (service.empty() || account.empty())
        return KeychainError{false, "Invalid keychain entry: empty service or account"};
    return KeychainEntry(keychain, std::move(service), std::move(account));
}

namespace {

const SecretSchema kSchema = {
    "org.quorvend.Desktop.GenericPassword",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// A GError out-parameter that frees itself.
class ErrorSlot {
public:
    GError** out() { return &m_error; }
    ~ErrorSlot() {
        if (m_error != nullptr)
            g_error_free(m_error);
    }
    bool set() const { return m_error != nullptr; }
    // One line: the Secret Service's own words, line breaks folded.
    std::string text() const {
        std::string message = m_error != nullptr && m_error->message != nullptr ? m_error->message : "the Secret Service refused the request without a reason";
        for (char& c : message)
            if (c == '\n' || c == '\r')
                c = ' ';
        return clean_utf8(message);
    }

private:
    GError* m_error = nullptr;
};

KeychainError failure(std::string message) { return KeychainError{false, std::move(message)}; }
KeychainError no_entry() { return KeychainError{true, std::string(kNoEntryText)}; }

const char* const kLockedText = "Secure storage is locked";

// The matching items, most recently modified first. A locked collection does
// not hide its items from a search without the unlock flag, so "locked" is
// reported as a failure and never mistaken for "missing".
class ItemList {
public:
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ItemList(ItemList&& other) noexcept : m_list(other.m_list) { other.m_list = nullptr; }
    ~ItemList() {
        if (m_list != nullptr)
            g_list_free_full(m_list, g_object_unref);
    }
    explicit ItemList(GList* list) : m_list(list) {}

    std::vector<SecretItem*> items() const {
        std::vector<SecretItem*> out;
        for (GList* node = m_list; node != nullptr; node = node->next)
            if (addresses_only_the_pair(SECRET_ITEM(node->data)))
                out.push_back(SECRET_ITEM(node->data));
        std::stable_sort(out.begin(), out.end(), [](SecretItem* a, SecretItem* b) {
            return secret_item_get_modified(a) > secret_item_get_modified(b);
        });
        return out;
    }

private:
    // The search matches every item that has these two attributes; an item
    // that carries further ones (besides the schema name) belongs to some
    // other program and is neither read, replaced nor removed.
    static bool addresses_only_the_pair(SecretItem* item) {
        std::unique_ptr<GHashTable, HashTableUnref> attributes(secret_item_get_attributes(item));
        if (!attributes)
            return false;
        GHashTableIter iter;
        gpointer key = nullptr;
        g_hash_table_iter_init(&iter, attributes.get());
        while (g_hash_table_iter_next(&iter, &key, nullptr)) {
            const std::string_view name(static_cast<const char*>(key));
            if (name != "service" && name != "account" && name != "xdg:schema")
                return false;
        }
        return true;
    }

    GList* m_list = nullptr;
};

// The proxy of the Secret Service that the keychain speaks through.
// libsecret's shared proxy (secret_service_get_sync) stays bound to the
// daemon it first reached: once that daemon is gone, every later call goes
// to its old unique bus name and fails ("The name :1.0 was not provided by
// any .service files"), even after a new daemon owns the service name, and
// its session is one the new daemon never opened. So the keychain keeps a
// proxy of its own, and before each use checks that its connection is open
// and that the service name still belongs to the daemon it was opened on;
// otherwise the proxy is dropped and a new one opened.
class ServiceConnection {
public:
    Result<GObjectPtr<SecretService>, KeychainError> acquire() {
        std::lock_guard lock(m_mutex);
        if (m_service && !still_current())
            m_service.reset();
        if (!m_service) {
            ErrorSlot error;
            SecretService* opened = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                             nullptr, error.out());
            if (opened == nullptr)
                return failure("Secret Service unavailable: " + error.text());
            m_service.reset(opened);
            // Remembered here: the proxy follows owner changes by itself when
            // a main loop runs, and would then name the new daemon while its
            // session still belongs to the old one.
            gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(opened));
            m_owner = owner != nullptr ? owner : "";
            g_free(owner);
        }
        return GObjectPtr<SecretService>(static_cast<SecretService*>(g_object_ref(m_service.get())));
    }

private:
    bool still_current() const {
        GDBusProxy* proxy = G_DBUS_PROXY(m_service.get());
        GDBusConnection* connection = g_dbus_proxy_get_connection(proxy);
        if (connection == nullptr || g_dbus_connection_is_closed(connection) || m_owner.empty())
            return false;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", g_dbus_proxy_get_name(proxy)), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (reply == nullptr)
            return false;  // nobody owns the name now
        const gchar* owner = nullptr;
        g_variant_get(reply, "(&s)", &owner);
        const bool same = owner != nullptr && m_owner == owner;
        g_variant_unref(reply);
        return same;
    }

    std::mutex m_mutex;
    GObjectPtr<SecretService> m_service;
    std::string m_owner;  // the unique bus name of the daemon m_service was opened on
};

class SecretServiceKeychain final : public Keychain {
public:
    void prepare() override { (void)connect(); }

    Result<std::string, KeychainError> get(std::string_view service, std::string_view account) override {
        auto connection = connect();
        if (!connection)
            return std::move(connection).error();
        auto found = search(connection->get(), service, account, SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
        if (!found)
            return std::move(found).error();
        const auto items = found->items();
        if (items.empty())
            return no_entry();
        SecretItem* item = items.front();
        if (secret_item_get_locked(item))
            return failure(kLockedText);
        std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
        if (!value) {
            ErrorSlot error;
            if (!secret_item_load_secret_sync(item, nullptr, error.out()))
                return failure(error.text());
            value.reset(secret_item_get_secret(item));
            if (!value)
                return failure("The stored secret could not be read");
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
        if (!is_valid_utf8(secret))
            return failure("The stored secret is not valid UTF-8 text");
        return secret;
    }

    Result<void, KeychainError> set(std::string_view service, std::string_view account,
                                    std::string_view secret) override {
        if (secret.size() > kMaxSecretBytes)
            return failure("The secret is " + std::to_string(secret.size()) +
                           " bytes; secure storage keeps at most " +
                           std::to_string(kMaxSecretBytes / (1024 * 1024)) + " MiB (" +
                           std::to_string(kMaxSecretBytes) + " bytes) in one item");
        if (!is_valid_utf8(secret))
            return failure("The secret is not valid UTF-8 text");
        auto connection = connect();
        if (!connection)
            return std::move(connection).error();
        SecretService* secret_service = connection->get();
        auto found = search(secret_service, service, account, SECRET_SEARCH_ALL);
        if (!found)
            return std::move(found).error();
        std::unique_ptr<SecretValue, SecretValueUnref> value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        const auto items = found->items();
        for (SecretItem* item : items)
            if (secret_item_get_locked(item))
                return failure(kLockedText);

        if (items.empty()) {
            // A new item goes into the default collection. When that is locked
            // the store would raise an unlock prompt; fail plainly instead.
            GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
                secret_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
            if (collection && secret_collection_get_locked(collection.get()))
                return failure(kLockedText);
            const std::string service_text(service), account_text(account);
            const std::string label = service_text + " (" + account_text + ")";
            auto attributes = attributes_for(service_text, account_text);
            ErrorSlot error;
            if (!secret_service_store_sync(secret_service, &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                           label.c_str(), value.get(), nullptr, error.out()))
                return failure(error.set() ? error.text() : "The Secret Service did not store the item");
            return Ok{};
        }

        // Replace the value of the newest item in place; older copies of the
        // same pair (written by another tool) go, so one item remains.
        ErrorSlot error;
        if (!secret_item_set_secret_sync(items.front(), value.get(), nullptr, error.out()))
            return failure(error.text());
        for (std::size_t i = 1; i < items.size(); ++i) {
            ErrorSlot delete_error;
            if (!secret_item_delete_sync(items[i], nullptr, delete_error.out()))
                return failure(delete_error.text());
        }
        return Ok{};
    }

    Result<void, KeychainError> remove(std::string_view service, std::string_view account) override {
        auto connection = connect();
        if (!connection)
            return std::move(connection).error();
        auto found = search(connection->get(), service, account, SECRET_SEARCH_ALL);
        if (!found)
            return std::move(found).error();
        const auto items = found->items();
        if (items.empty())
            return no_entry();
        for (SecretItem* item : items)
            if (secret_item_get_locked(item))
                return failure(kLockedText);
        for (SecretItem* item : items) {
            ErrorSlot error;
            if (!secret_item_delete_sync(item, nullptr, error.out()))
                return failure(error.text());
        }
        return Ok{};
    }

private:
    static std::unique_ptr<GHashTable, HashTableUnref> attributes_for(const std::string& service,
                                                                      const std::string& account) {
        // The table borrows the texts; they outlive every call that uses it.
        std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
        return table;
    }

    Result<GObjectPtr<SecretService>, KeychainError> connect() { return m_connection.acquire(); }

    static Result<ItemList, KeychainError> search(SecretService* secret_service, std::string_view service,
                                                  std::string_view account, int flags) {
        const std::string service_text(service), account_text(account);
        auto attributes = attributes_for(service_text, account_text);
        ErrorSlot error;
        GList* list = secret_service_search_sync(secret_service, &kSchema, attributes.get(),
                                                 static_cast<SecretSearchFlags>(flags), nullptr, error.out());
        if (error.set()) {
            if (list != nullptr)
                g_list_free_full(list, g_object_unref);
            return failure(error.text());
        }
        return ItemList(list);
    }

    ServiceConnection m_connection;
};

}  // namespace

std::unique_ptr<Keychain> make_secret_service_keychain() { return std::make_unique<SecretServiceKeychain>(); }

}  // namespace qv::platform
