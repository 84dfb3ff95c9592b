/*
 * Decodes a binary property list into a tree of values. The trailer at the end gives the table of
 * object offsets and the top object; object then follows references from there, and collection
 * calls it again for each element. Bounds are checked before bytes are read, and sizes are charged
 * before texts and data are copied. Any check that fails throws a Failure, which read turns into a
 * malformed result, so no half-built value gets out.
 */
#include "platform/plist/PlistBinary.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistXml.h"

namespace korvane::plist {
namespace {

constexpr std::size_t kTrailerSize = 32;
// Far more values than any property list of ours holds; stops a document whose
// objects share each other from expanding without bound.
constexpr std::size_t kMaxValues = std::size_t{1} << 22;
// What the values read may take in memory, texts and data included: arrays
// that refer many times to one long text would otherwise turn a few
// kilobytes into gigabytes.
constexpr std::size_t kMaxExpandedBytes = std::size_t{64} << 20;
// What one dictionary entry costs beyond its key and value (a tree node).
constexpr std::size_t kEntryOverhead = 4 * sizeof(void*);

// Internal to the reader: thrown by fail and caught in read, it saves each step from passing
// errors up by hand.
struct Failure {
  std::string message;
};

// Holds a view, not a copy, so the document must outlive the reader. The counters are not reset,
// so one reader serves one read.
class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

  ReadResult read() {
    try {
      readTrailer();
      // Allocated only after readTrailer has limited objectCount_ to what the offset table can
      // hold in this document.
      std::vector<bool> onPath(objectCount_, false);
      onPath_ = std::move(onPath);
      return object(topObject_, 0);
    } catch (const Failure& failure) {
      return ReadResult::malformed("binary property list: " + failure.message);
    }
  }

 private:
  std::string_view bytes_;
  std::uint64_t offsetSize_ = 0;
  std::uint64_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t topObject_ = 0;
  std::uint64_t offsetTable_ = 0;
  // One flag per object, set while that object's own elements are being read. It marks ancestors
  // only, so siblings may share an object but none may contain itself.
  std::vector<bool> onPath_;
  // Counts values produced, not objects stored: an object referred to ten times counts ten times.
  std::size_t produced_ = 0;
  std::size_t expanded_ = 0;  // bytes of the values produced so far

  [[noreturn]] static void fail(std::string message) { throw Failure{std::move(message)}; }

  // Counts bytes the result will hold, before they are allocated.
  void charge(std::uint64_t bytes) {
    // expanded_ never exceeds the limit, so the subtraction cannot wrap, whereas adding a huge
    // bytes value first could.
    if (bytes > kMaxExpandedBytes - expanded_)
      fail("it expands to more than " + std::to_string(kMaxExpandedBytes >> 20) +
           " MiB (objects referred to many times)");
    expanded_ += static_cast<std::size_t>(bytes);
  }

  std::uint64_t bigEndian(std::uint64_t at, std::uint64_t size) const {
    // Written as a subtraction so that a huge at or size cannot overflow the sum and slip past the
    // check.
    if (at > bytes_.size() || size > bytes_.size() - at) fail("a field runs past the end");
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(bytes_[at + i]);
    return v;
  }

  void readTrailer() {
    // The shortest document accepted has 41 bytes: 8 of header, 32 of trailer and one between
    // them.
    if (bytes_.size() < kBinaryMagic.size() + kTrailerSize + 1 || bytes_.substr(0, kBinaryMagic.size()) != kBinaryMagic)
      fail("too short or no bplist00 header");
    // The trailer fields sit at fixed distances from the end: two one-byte sizes, then three
    // eight-byte numbers.
    const std::uint64_t t = bytes_.size() - kTrailerSize;
    offsetSize_ = bigEndian(t + 6, 1);
    refSize_ = bigEndian(t + 7, 1);
    objectCount_ = bigEndian(t + 8, 8);
    topObject_ = bigEndian(t + 16, 8);
    offsetTable_ = bigEndian(t + 24, 8);
    // A field wider than eight bytes would not fit the 64-bit result of bigEndian, and a zero size
    // would break the divisions by offsetSize_ and refSize_.
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) fail("bad integer sizes in the trailer");
    if (objectCount_ < 1 || topObject_ >= objectCount_) fail("bad object count or top object");
    if (offsetTable_ < kBinaryMagic.size() || offsetTable_ > t) fail("offset table outside the document");
    // Dividing avoids an overflowing product, and it is also what keeps ref * offsetSize_ in
    // offsetOf within range.
    if (objectCount_ > (t - offsetTable_) / offsetSize_) fail("offset table runs into the trailer");
  }

  std::uint64_t offsetOf(std::uint64_t ref) const {
    if (ref >= objectCount_) fail("object reference out of range");
    const std::uint64_t offset = bigEndian(offsetTable_ + ref * offsetSize_, offsetSize_);
    // Objects live between the header and the offset table, so an offset into either is refused.
    if (offset < kBinaryMagic.size() || offset >= offsetTable_) fail("object offset out of range");
    return offset;
  }

  // Bytes [at, at + size) must lie before the offset table.
  void need(std::uint64_t at, std::uint64_t size) const {
    if (at > offsetTable_ || size > offsetTable_ - at) fail("an object runs past its bounds");
  }

  // The element count of a marker: its low nibble, or a following integer object.
  std::uint64_t count(std::uint64_t at, unsigned char marker, std::uint64_t& dataStart) const {
    // Lengths up to 14 fit in the marker. For 5F 10 14 the low nibble is 15, the integer marker 10
    // announces one byte, the length is 20 and the contents start at at + 3.
    const unsigned low = marker & 0x0F;
    if (low != 0x0F) {
      dataStart = at + 1;
      return low;
    }
    need(at + 1, 1);
    const auto intMarker = static_cast<unsigned char>(bytes_[at + 1]);
    if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) fail("bad length of a string, data or collection");
    const std::uint64_t size = std::uint64_t{1} << (intMarker & 0x0F);
    need(at + 2, size);
    dataStart = at + 2 + size;
    const std::uint64_t n = bigEndian(at + 2, size);
    if (size == 8 && n > static_cast<std::uint64_t>(INT64_MAX)) fail("negative length");
    return n;
  }

  // Reads the object that ref names, along with all it contains. The order of the checks matters:
  // the limits on depth, count and memory come first, and the range check on ref must precede its
  // use as an index into onPath_.
  Value object(std::uint64_t ref, std::size_t depth) {
    if (depth > kMaxNestingDepth) fail("nested too deeply");
    if (++produced_ > kMaxValues) fail("too many values");
    charge(sizeof(Value));
    if (ref >= objectCount_) fail("object reference out of range");
    if (onPath_[ref]) fail("an object contains itself");
    const std::uint64_t at = offsetOf(ref);
    need(at, 1);
    const auto marker = static_cast<unsigned char>(bytes_[at]);
    const unsigned low = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return Value(false);
        if (marker == 0x09) return Value(true);
        fail("null and fill objects are not values");
      case 0x1: return integer(at, low);
      case 0x2: return real(at, low);
      case 0x3:
        if (marker != 0x33) fail("bad date marker");
        need(at + 1, 8);
        return Value(Date{doubleAt(at + 1)});
      case 0x4: {
        std::uint64_t start = 0;
        const std::uint64_t n = count(at, marker, start);
        need(start, n);
        charge(n);
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data() + start);
        return Value(Data(p, p + n));
      }
      case 0x5: return asciiString(at, marker);
      case 0x6: return utf16String(at, marker);
      case 0x8: fail("UID objects (keyed archives) are not supported");
      case 0xA:
      case 0xC: return collection(ref, at, marker, depth, false);
      case 0xD: return collection(ref, at, marker, depth, true);
      default: fail("unknown object marker");
    }
  }

  Value integer(std::uint64_t at, unsigned low) const {
    if (low > 4) fail("bad integer size");
    const std::uint64_t size = std::uint64_t{1} << low;
    need(at + 1, size);
    // The two halves are judged separately: a zero high half gives a non-negative number, signed
    // if it fits, and an all-ones high half gives a negative one if the low half has its top bit
    // set.
    if (size == 16) {
      // 128-bit: writers use it for values above INT64_MAX (high half zero)
      // and for negative values sign-extended.
      const std::uint64_t high = bigEndian(at + 1, 8);
      const std::uint64_t lowHalf = bigEndian(at + 9, 8);
      if (high == 0)
        return lowHalf > static_cast<std::uint64_t>(INT64_MAX) ? Value(Unsigned{lowHalf})
                                                               : Value(static_cast<std::int64_t>(lowHalf));
      if (high == ~std::uint64_t{0} && lowHalf > static_cast<std::uint64_t>(INT64_MAX))
        return Value(static_cast<std::int64_t>(lowHalf));
      fail("integer does not fit in 64 bits");
    }
    // bigEndian adds no sign: one byte FF gives 255, while eight bytes FF become -1 in the
    // conversion.
    const std::uint64_t v = bigEndian(at + 1, size);
    // 1, 2 and 4 bytes are unsigned; 8 bytes are signed.
    return Value(static_cast<std::int64_t>(v));
  }

  double doubleAt(std::uint64_t at) const {
    const std::uint64_t bits = bigEndian(at, 8);
    double d;
    // Copies the bit pattern; a cast would convert the integer's numeric value instead.
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  Value real(std::uint64_t at, unsigned low) const {
    if (low == 2) {
      need(at + 1, 4);
      const auto bits = static_cast<std::uint32_t>(bigEndian(at + 1, 4));
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return Value(static_cast<double>(f));
    }
    if (low == 3) {
      need(at + 1, 8);
      return Value(doubleAt(at + 1));
    }
    fail("bad real size");
  }

  Value asciiString(std::uint64_t at, unsigned char marker) {
    std::uint64_t start = 0;
    const std::uint64_t n = count(at, marker, start);
    need(start, n);
    charge(n);
    std::string s(bytes_.substr(start, n));
    for (char c : s)
      if (static_cast<unsigned char>(c) >= 0x80) fail("a byte above 127 in an ASCII string");
    return Value(std::move(s));
  }

  // Writes one code point as one to four bytes: 0x20AC takes the three-byte branch and becomes E2
  // 82 AC. The caller has already joined or refused surrogates.
  static void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  Value utf16String(std::uint64_t at, unsigned char marker) {
    std::uint64_t start = 0;
    const std::uint64_t units = count(at, marker, start);
    // count may return nearly INT64_MAX; this limit keeps units * 2 from overflowing below.
    if (units > offsetTable_ / 2) fail("string longer than the document");
    need(start, units * 2);
    charge(units * 2);  // the UTF-8 it becomes is mostly about as long
    std::string out;
    out.reserve(units * 2);
    for (std::uint64_t i = 0; i < units; ++i) {
      auto unit = static_cast<std::uint32_t>(bigEndian(start + 2 * i, 2));
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 1 >= units) fail("a lone surrogate in a string");
        const auto next = static_cast<std::uint32_t>(bigEndian(start + 2 * (i + 1), 2));
        if (next < 0xDC00 || next > 0xDFFF) fail("a lone surrogate in a string");
        // Joins a surrogate pair, each half giving ten bits: D83D DE00 becomes 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The extra ++i then skips the second half.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        fail("a lone surrogate in a string");
      }
      appendUtf8(out, unit);
    }
    return Value(std::move(out));
  }

  // Arrays and sets both become an Array. A dictionary stores its n key references first and its n
  // value references after them, so entry i pairs reference i with reference n + i.
  Value collection(std::uint64_t ref, std::uint64_t at, unsigned char marker, std::size_t depth, bool isDict) {
    std::uint64_t start = 0;
    const std::uint64_t n = count(at, marker, start);
    const std::uint64_t refs = isDict ? 2 : 1;
    // Divides for the same reason as the string check: n * refs * refSize_ must not overflow in
    // the next line.
    if (n > offsetTable_ / refSize_ / refs) fail("collection longer than the document");
    need(start, n * refs * refSize_);
    charge(n * (isDict ? kEntryOverhead : 0));
    // Must be set before any element is read, or a collection that contains itself would recurse
    // until the depth limit.
    onPath_[ref] = true;
    Value result;
    if (isDict) {
      Dictionary dict;
      for (std::uint64_t i = 0; i < n; ++i) {
        Value key = object(bigEndian(start + i * refSize_, refSize_), depth + 1);
        const std::string* name = key.string();
        if (name == nullptr) fail("a dictionary key is not a string");
        // A repeated key keeps the later value. name points into key, which lives until the end of
        // this round.
        dict.insert_or_assign(*name, object(bigEndian(start + (n + i) * refSize_, refSize_), depth + 1));
      }
      result = Value(std::move(dict));
    } else {
      Array array;
      array.reserve(n);
      for (std::uint64_t i = 0; i < n; ++i)
        array.push_back(object(bigEndian(start + i * refSize_, refSize_), depth + 1));
      result = Value(std::move(array));
    }
    // Cleared once the elements are done, so that a later sibling may refer to the same
    // collection. A throw skips this, but it also ends the read.
    onPath_[ref] = false;
    return result;
  }
};

}  // namespace

ReadResult readBinary(std::string_view document) { return BinaryReader(document).read(); }

}  // namespace korvane::plist
