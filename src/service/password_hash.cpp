/*
 * Wraps libsodium's Argon2id string hashing. Each function first makes sure sodium_init() has run,
 * using a function-local static. spend_password_check verifies against a hash made once from a
 * fixed password.
 */
#include "service/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace brivane::service {

bool crypto_ready() {
  // Static initialisation runs sodium_init once, even with concurrent first callers, and keeps its
  // result.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string hash_password(std::string_view password) {
  if (!crypto_ready()) throw std::runtime_error("the cryptography library cannot start");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("the password hash cannot be made (out of memory)");
  }
  return out;
}

bool password_matches(std::string_view stored, std::string_view password) {
  // A stored text of STRBYTES or more cannot be a hash from hash_password, so it matches nothing.
  if (!crypto_ready() || stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string z(stored);  // NUL-terminated
  return crypto_pwhash_str_verify(z.c_str(), password.data(), password.size()) == 0;
}

void spend_password_check(std::string_view password) {
  // Built on first use; every later call spends one full verification against it.
  static const std::string dummy = hash_password("brivane-no-such-user");
  (void)password_matches(dummy, password);
}

}  // namespace brivane::service
