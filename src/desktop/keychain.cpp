/*
 * Reads, stores and deletes one API key in the system's Secret Service, or refuses every call in a
 * build without libsecret. The build picks one of two KeySink classes, and system_keychain hands
 * out whichever exists. Neither object holds any state: read and store each make their own
 * blocking libsecret call, and all of them find the entry by the same schema, service and account.
 */
#include "desktop/keychain.h"

#if QUILLVANE_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace qv::desktop {

namespace {

#if QUILLVANE_HAVE_LIBSECRET

const SecretSchema* schema() {
  // With SECRET_SCHEMA_NONE the schema's name takes part in the match, so changing it, or either
  // attribute below, would leave keys already stored unfound. The null name ends the attribute
  // list.
  static const SecretSchema s = {"app.quillvane.desktop",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

constexpr const char* kService = "app.quillvane.desktop";
constexpr const char* kAccount = "anthropic-api-key";

// Takes ownership of the error: the message is copied before the error is freed, so the caller
// must not use it again.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "the keychain failed";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceKey final : public KeySink {
 public:
  std::expected<std::optional<std::string>, std::string> read() override {
    GError* error = nullptr;
    // The attributes are name and value pairs ended by a null; leaving that out would make the
    // call read past its arguments.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", kService, "account", kAccount,
                                                nullptr);
    if (error) return std::unexpected(take_message(error));
    // Null without an error means there is no entry, which is a success holding none.
    if (!secret) return std::optional<std::string>();
    // Copied, because libsecret's own buffer has to be given back with secret_password_free.
    std::string key(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(key));
  }

  std::expected<void, std::string> store(const std::optional<std::string>& key) override {
    GError* error = nullptr;
    if (key) {
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quillvane: Anthropic API key", key->c_str(),
                                 nullptr, &error, "service", kService, "account", kAccount, nullptr);
    } else {
      secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "account", kAccount, nullptr);
    }
    // Judged by the error and not by the returned flag: clearing an entry that doesn't exist
    // returns false but sets no error, and counts as done.
    if (error) return std::unexpected(take_message(error));
    return {};
  }
};

#else

// A build without libsecret has no keychain: the key stays in settings.json (0600).
class NoKeychain final : public KeySink {
 public:
  // An error rather than none, so the caller can tell a missing keychain from an empty one.
  std::expected<std::optional<std::string>, std::string> read() override { return std::unexpected(kNone); }
  std::expected<void, std::string> store(const std::optional<std::string>&) override {
    return std::unexpected(kNone);
  }

 private:
  static constexpr const char* kNone = "this build has no Secret Service support";
};

#endif

}  // namespace

std::unique_ptr<KeySink> system_keychain() {
#if QUILLVANE_HAVE_LIBSECRET
  return std::make_unique<SecretServiceKey>();
#else
  return std::make_unique<NoKeychain>();
#endif
}

}  // namespace qv::desktop
