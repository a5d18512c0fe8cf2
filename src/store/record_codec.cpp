/*
 * Converts between fixed-length record bytes and per-field text slots. decode_record fills the
 * slots field by field through decode_field. encode_record first turns every number field into an
 * Encoded buffer, then writes text and numbers at their offsets, so a failing number raises before
 * `out` is resized or touched. whole() and single() raise Overflow for values outside the target
 * type. The text codecs read the first bytes of a string as a little-endian number.
 */
#include "store/record_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/automation_error.h"
#include "platform/variant.h"
#include "store/number_text.h"

namespace brivane {

// load and store copy native bytes unchanged, which matches the file format only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little,
              "record files are little-endian; this build assumes a little-endian host");

namespace {

template <class T>
T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void store(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Shorter text is zero-padded: "AB" read as an int32 takes the bytes A, B, 0, 0.
template <class T>
T load_prefix(std::string_view text) {
  char buf[sizeof(T)] = {};
  std::memcpy(buf, text.data(), std::min(text.size(), sizeof(T)));
  return load<T>(buf);
}

template <class T>
T whole(double v) {
  double r = round_half_even(v);
  // The negated range test also rejects NaN, since every comparison with NaN is false. For
  // example, 32767.5 rounds half-even to 32768 and overflows int16.
  if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
        r <= static_cast<double>(std::numeric_limits<T>::max()))) {
    raise_platform(PlatformError::Overflow, "value does not fit its field");
  }
  return static_cast<T>(r);
}

float single(double v) {
  // Infinities and NaN pass this test and are cast as they are; only finite values beyond float's
  // largest raise.
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
    raise_platform(PlatformError::Overflow, "value does not fit its field");
  }
  return static_cast<float>(v);
}

// A number field's bytes, ready to copy: at most 8.
struct Encoded {
  char bytes[8];
};

Encoded encode_number(const FieldDef& field, std::string_view slot) {
  // Zero-initialised, so the unused bytes and a Text field's result are all zeros.
  Encoded e{};
  double v = leading_value(slot);
  switch (field.kind) {
    case FieldKind::Int16: store(e.bytes, whole<std::int16_t>(v)); break;
    case FieldKind::Int32: store(e.bytes, whole<std::int32_t>(v)); break;
    case FieldKind::Single: store(e.bytes, single(v)); break;
    case FieldKind::Double: store(e.bytes, v); break;
    case FieldKind::Text: break;
  }
  return e;
}

}  // namespace

void prepare_slots(const TableDefinition& def, Slots& slots) {
  slots.resize(static_cast<std::size_t>(def.field_count() + 1));
  slots[0].clear();
  for (int p = 1; p <= def.field_count(); ++p) {
    std::string& s = slots[static_cast<std::size_t>(p)];
    // The larger of the two is reserved because a number's text can outgrow its field: an int16
    // takes 2 bytes but may print as "-32768".
    s.reserve(std::max<std::size_t>(static_cast<std::size_t>(def.field(FieldNo{p}).bytes), kNumberTextMax));
    s.assign(static_cast<std::size_t>(def.field(FieldNo{p}).bytes), ' ');
  }
}

void decode_field(const FieldDef& field, const char* bytes, std::string& slot) {
  char buf[kNumberTextMax];
  switch (field.kind) {
    case FieldKind::Int16: {
      auto r = std::to_chars(buf, buf + sizeof buf, load<std::int16_t>(bytes));
      slot.assign(buf, r.ptr);
      return;
    }
    case FieldKind::Int32: {
      auto r = std::to_chars(buf, buf + sizeof buf, load<std::int32_t>(bytes));
      slot.assign(buf, r.ptr);
      return;
    }
    case FieldKind::Single: {
      // Widened to double for formatting, but printed with kSingleDigits rather than
      // kDoubleDigits.
      std::size_t n = slot_number_text(static_cast<double>(load<float>(bytes)), kSingleDigits, buf);
      slot.assign(buf, n);
      return;
    }
    case FieldKind::Double: {
      std::size_t n = slot_number_text(load<double>(bytes), kDoubleDigits, buf);
      slot.assign(buf, n);
      return;
    }
    case FieldKind::Text:
      slot.assign(bytes, static_cast<std::size_t>(field.bytes));
      return;
  }
}

double field_number(const FieldDef& field, const char* bytes) {
  switch (field.kind) {
    case FieldKind::Int16: return load<std::int16_t>(bytes);
    case FieldKind::Int32: return load<std::int32_t>(bytes);
    case FieldKind::Single: return static_cast<double>(load<float>(bytes));
    case FieldKind::Double: return load<double>(bytes);
    case FieldKind::Text: break;
  }
  // Reached only for Text: its bytes are read as a leading number, 0 when there is none.
  return leading_value(std::string_view(bytes, static_cast<std::size_t>(field.bytes)));
}

void decode_record(const TableDefinition& def, std::string_view record, Slots& slots) {
  if (slots.size() != static_cast<std::size_t>(def.field_count() + 1)) prepare_slots(def, slots);
  // A short record raises before any field is decoded.
  if (record.size() < def.record_length) {
    raise_platform(PlatformError::InvalidCall, "record shorter than its definition");
  }
  for (int p = 1; p <= def.field_count(); ++p) {
    const FieldDef& f = def.field(FieldNo{p});
    decode_field(f, record.data() + f.offset, slots[static_cast<std::size_t>(p)]);
  }
}

void encode_field(const FieldDef& field, std::string_view slot, char* out) {
  std::size_t len = static_cast<std::size_t>(field.bytes);
  if (field.kind == FieldKind::Text) {
    std::size_t n = std::min(slot.size(), len);
    std::memcpy(out, slot.data(), n);
    std::memset(out + n, ' ', len - n);
    return;
  }
  Encoded e = encode_number(field, slot);
  // Only field.bytes of the 8 encoded bytes are copied, for example 2 for an int16.
  std::memcpy(out, e.bytes, len);
}

void encode_record(const TableDefinition& def, const Slots& slots, std::string& out) {
  // Slots beyond n + 1 are accepted and ignored.
  if (slots.size() < static_cast<std::size_t>(def.field_count() + 1)) {
    raise_platform(PlatformError::InvalidCall, "value slots do not match the definition");
  }
  // Numbers first, so that an overflow leaves `out` untouched.
  std::vector<Encoded> numbers;
  for (int p = 1; p <= def.field_count(); ++p) {
    const FieldDef& f = def.field(FieldNo{p});
    if (f.kind != FieldKind::Text) numbers.push_back(encode_number(f, slots[static_cast<std::size_t>(p)]));
  }
  out.resize(def.record_length);
  // next walks `numbers` in field order, the same order they were pushed above.
  std::size_t next = 0;
  for (int p = 1; p <= def.field_count(); ++p) {
    const FieldDef& f = def.field(FieldNo{p});
    char* dst = out.data() + f.offset;
    if (f.kind == FieldKind::Text) {
      encode_field(f, slots[static_cast<std::size_t>(p)], dst);
    } else {
      std::memcpy(dst, numbers[next++].bytes, static_cast<std::size_t>(f.bytes));
    }
  }
}

std::int16_t EnteroDeTexto(std::string_view text) { return load_prefix<std::int16_t>(text); }
std::int32_t LargoDeTexto(std::string_view text) { return load_prefix<std::int32_t>(text); }
float SimpleDeTexto(std::string_view text) { return load_prefix<float>(text); }
double DobleDeTexto(std::string_view text) { return load_prefix<double>(text); }

// This is the inverse of DobleDeTexto: it gives back the 8 bytes of v as a string.
std::string TextoDeDoble(double v) {
  std::string s(8, '\0');
  store(s.data(), v);
  return s;
}

void put_cancel_mark(std::string& record) {
  // A record shorter than the mark keeps its length and gets only that many mark characters, so a
  // 4-byte record becomes "ANUL".
  record.replace(0, std::min(record.size(), kCancelMark.size()), kCancelMark.substr(0, record.size()));
}

}  // namespace brivane
