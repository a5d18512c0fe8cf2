/*
 * Issues and checks login identifiers. issue draws a random 16-byte part, appends the big-endian
 * issue time and the user name, signs them with crypto_auth under the session key and records the
 * random part in a shared session slot. check decodes an identifier, verifies its MAC, applies the
 * absolute age limit and then the per-instance idle limit through the same slots. Slots are read
 * and written only under TablesLock, while encoding and MAC work stay outside it. Every public
 * entry first requires crypto_ready, so the library is started before any random bytes are drawn.
 */
#include "service/sessions.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

#include "service/password_hash.h"
#include "service/small_file.h"

namespace brivane::service {
namespace {

// These bytes follow the random part, so check needs a decoded identifier of at least 16 + 8 + 32
// = 56 bytes; the user name may be empty.
constexpr std::size_t kIssueBytes = 8;
constexpr std::size_t kMacBytes = crypto_auth_BYTES;
// Bounds the base64 text before any decoding: 1024 characters decode to at most 768 bytes.
constexpr std::size_t kMaxIdChars = 1024;
// It sorts below any real time, so slot_to_take reuses a tombstone before any live slot.
constexpr std::int64_t kExpired = -1;  // last_use of a slot kept as a tombstone

std::string to_base64(const std::string& bytes) {
  // The encoded length from sodium counts a terminating NUL; the resize below trims the string to
  // the characters actually written.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool from_base64(std::string_view text, std::string& bytes) {
  // The buffer is sized to the text's length, which is never less than the decoded size. Requiring
  // the decoder to end at the text's end refuses identifiers with characters it stopped at.
  bytes.assign(text.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return false;
  }
  bytes.resize(len);
  return true;
}

bool all_zero(const void* key) {
  static const std::uint8_t zero[kSessionKeyBytes] = {};
  return std::memcmp(key, zero, kSessionKeyBytes) == 0;
}

bool is_free(const SessionSlot& s) { return all_zero(s.key); }

SessionSlot* find_slot(SharedTables& t, const std::uint8_t* key) {
  for (SessionSlot& s : t.sessions) {
    if (std::memcmp(s.key, key, kSessionKeyBytes) == 0) return &s;
  }
  return nullptr;
}

// A free slot, else the expired or least recently used one.
SessionSlot& slot_to_take(SharedTables& t) {
  // When no slot is free, the slot with the lowest last_use is returned, and ties go to the
  // earliest.
  SessionSlot* best = &t.sessions[0];
  for (SessionSlot& s : t.sessions) {
    if (is_free(s)) return s;
    if (s.last_use < best->last_use) best = &s;
  }
  return *best;
}

}  // namespace

SessionKey random_session_key() {
  if (!crypto_ready()) throw std::runtime_error("the cryptography library cannot start");
  SessionKey k;
  randombytes_buf(k.data(), k.size());
  return k;
}

SessionKey session_key_from_file(const std::string& path) {
  if (!crypto_ready()) throw std::runtime_error("the cryptography library cannot start");
  std::string secret;
  if (const int err = read_small_file(path, 1 << 16, secret); err != 0) {
    throw std::runtime_error("cannot read the secret file " + path + ": " + std::strerror(err));
  }
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  // Trailing CR and LF are stripped first, so a final line ending neither counts toward the 32
  // bytes nor changes the derived key.
  if (secret.size() < 32) {
    throw std::runtime_error("the secret file " + path + " holds fewer than 32 bytes");
  }
  SessionKey k;
  // An unkeyed generic hash turns a secret of any length into the 32-byte key; the secret's copy
  // is wiped afterwards.
  crypto_generichash(k.data(), k.size(), reinterpret_cast<const unsigned char*>(secret.data()),
                     secret.size(), nullptr, 0);
  sodium_memzero(secret.data(), secret.size());
  return k;
}

Sessions::Sessions(const SessionKey& key, SharedTables& tables, SessionPolicy policy)
    : key_(key), tables_(tables), policy_(policy) {
  if (!crypto_ready()) throw std::runtime_error("the cryptography library cannot start");
}

std::string Sessions::issue(std::string_view user, std::int64_t now) {
  std::string payload(kSessionKeyBytes + kIssueBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(payload.data());
  // The random part is redrawn until it is not all zero, because that value marks a free slot.
  do {
    randombytes_buf(p, kSessionKeyBytes);
  } while (all_zero(p));  // never all zero
  const auto issued = static_cast<std::uint64_t>(now);
  // The time is written big-endian: for now = 258 the eight bytes are 00 00 00 00 00 00 01 02.
  for (std::size_t i = 0; i < kIssueBytes; ++i) {
    p[kSessionKeyBytes + i] = static_cast<unsigned char>(issued >> (8 * (kIssueBytes - 1 - i)));
  }
  payload.append(user);
  unsigned char mac[kMacBytes];
  // The MAC is computed before the lock is taken and covers the random part, the issue time and
  // the user name.
  crypto_auth(mac, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), key_.data());
  {
    TablesLock lock(tables_);
    SessionSlot& s = slot_to_take(tables_);
    std::memcpy(s.key, payload.data(), kSessionKeyBytes);
    s.last_use = now;
  }
  // Appended last, so the identifier's final 32 bytes are the MAC that check splits off.
  payload.append(reinterpret_cast<const char*>(mac), kMacBytes);
  return to_base64(payload);
}

SessionCheck Sessions::check(std::string_view id, std::int64_t now) {
  SessionCheck out;
  std::string raw;
  if (id.empty() || id.size() > kMaxIdChars || !from_base64(id, raw) ||
      raw.size() < kSessionKeyBytes + kIssueBytes + kMacBytes) {
    return out;
  }
  const std::size_t signed_len = raw.size() - kMacBytes;
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  // Any failure up to this point leaves the verdict Invalid, including a wrong key or a changed
  // byte.
  if (crypto_auth_verify(bytes + signed_len, bytes, signed_len, key_.data()) != 0) return out;

  std::uint64_t issued = 0;
  for (std::size_t i = 0; i < kIssueBytes; ++i) issued = (issued << 8) | bytes[kSessionKeyBytes + i];
  const auto age = now - static_cast<std::int64_t>(issued);
  // Past the MAC the identifier is genuine, so every refusal below reports Expired rather than
  // Invalid.
  out.verdict = SessionVerdict::Expired;
  // Up to 60 seconds of clock difference is allowed. Issued at 1000, a check at 950 gives age -50
  // and passes; a check at 900 gives -100 and is refused.
  if (age > policy_.max_age_seconds || age < -60) return out;

  TablesLock lock(tables_);
  SessionSlot* s = find_slot(tables_, bytes);
  if (s == nullptr) {
    // Without peer acceptance an unknown random part is refused. With it, the identifier takes a
    // slot and its idle clock starts now.
    if (!policy_.accept_peer_sessions) return out;
    s = &slot_to_take(tables_);
    std::memcpy(s->key, bytes, kSessionKeyBytes);
  } else if (s->last_use == kExpired || now - s->last_use > policy_.idle_seconds) {
    // The slot keeps its key with the tombstone time, so a later check of the same identifier is
    // refused at once.
    s->last_use = kExpired;
    return out;
  }
  s->last_use = now;
  out.verdict = SessionVerdict::Valid;
  // The user name is the bytes between the issue time and the MAC.
  out.user.assign(raw, kSessionKeyBytes + kIssueBytes, signed_len - kSessionKeyBytes - kIssueBytes);
  return out;
}

}  // namespace brivane::service
