// The device key as one Secret Service item (libsecret), found by the schema
// named after the application identifier and the attribute account=device.

#include "platform/credentials.h"

#include <memory>

#include <libsecret/secret.h>

namespace quorvane::platform::credentials {

namespace {

constexpr const char* k_account = "device";
constexpr const char* k_label = "Quorvane device key";

// The entry with a null name ends the attribute list. With SECRET_SCHEMA_NONE libsecret matches
// the schema name as well as the attributes, so changing the identifier would leave an already
// stored key unfound.
const SecretSchema* schema() {
  static const SecretSchema s = {
      QUORVANE_IDENTIFIER ".DeviceKey",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorFree {
  // unique_ptr skips its deleter for null, so wrapping the untouched error of a successful call is
  // fine.
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Secret text is wiped when freed.
struct PasswordFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};

// Puts the failed step in parentheses, as in "unavailable (read)", which the tests look for; a
// null error becomes "unknown error".
tl::unexpected<Error> storage_error(std::string_view what, const GError* e) {
  return fail("Secure credential storage is unavailable (" + std::string(what) +
              "): " + (e && e->message ? e->message : "unknown error"));
}

}  // namespace

Result<void> store(std::string_view secret) {
  // A string_view need not end in a NUL, but libsecret takes a C string.
  const std::string value(secret);
  GError* raw = nullptr;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, k_label, value.c_str(),
                                                 nullptr, &raw, "account", k_account, nullptr);
  ErrorPtr error(raw);
  if (!ok || error) return storage_error("store", error.get());
  return {};
}

Result<std::optional<std::string>> read() {
  GError* raw = nullptr;
  std::unique_ptr<gchar, PasswordFree> value(
      secret_password_lookup_sync(schema(), nullptr, &raw, "account", k_account, nullptr));
  ErrorPtr error(raw);
  // A null value can mean failure or no item, so the error is checked first; no item is a success
  // holding an empty optional.
  if (error) return storage_error("read", error.get());
  if (!value) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(value.get())};
}

Result<void> remove() {
  GError* raw = nullptr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &raw, "account", k_account, nullptr);
  ErrorPtr error(raw);
  if (error) return storage_error("delete", error.get());
  return {};
}

}  // namespace quorvane::platform::credentials
