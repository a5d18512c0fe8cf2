// Password hashes of the users file: Argon2id through libsodium's
// crypto_pwhash_str, in its own text form ("$argon2id$v=19$m=...,t=...,p=1$
// salt$hash"), which carries its parameters and salt, so stored hashes
// stay valid when the parameters for new ones change. The parameters are
// libsodium's "interactive" limits (a login costs about a tenth of a second
// and 64 MiB), chosen for a service that checks one password per login.
#pragma once

#include <string>
#include <string_view>

namespace brivane::service {

// Initialises libsodium (idempotent); false when it cannot start.
bool crypto_ready();

// The stored form of `password`; throws std::runtime_error when the hash
// cannot be made (out of memory).
std::string hash_password(std::string_view password);

// Whether `password` matches `stored`. An empty or malformed stored hash
// matches nothing.
bool password_matches(std::string_view stored, std::string_view password);

// Spends the time of one password_matches, for a user that does not exist,
// so that the answer's delay does not tell which names exist.
void spend_password_check(std::string_view password);

}  // namespace brivane::service
