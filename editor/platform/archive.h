// The byte stream of the document file: little-endian numbers, counted
// strings in the single-byte code page, and object references with class
// records. The reader checks every length against the bytes left and
// throws ArchiveFormatError on anything it cannot accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour.h"
#include "geometry.h"

namespace norvale {

class ArchiveFormatError : public std::runtime_error {
 public:
  explicit ArchiveFormatError(const std::string& what) : std::runtime_error(what) {}
};

inline constexpr std::uint16_t kNewClassTag = 0xFFFF;
inline constexpr std::uint16_t kClassTag = 0x8000;

class ArchiveWriter {
 public:
  void WriteByte(std::uint8_t v);
  void WriteBool(bool v) { WriteByte(v ? 1 : 0); }
  void WriteWord(std::uint16_t v);
  void WriteDword(std::uint32_t v);
  void WriteInt(std::int32_t v) { WriteDword(static_cast<std::uint32_t>(v)); }
  void WriteDouble(double v);
  void WritePoint(Point p);
  void WriteRect(const Rect& r);
  void WriteCount(std::size_t n);
  // UTF-8 in, the single-byte code page out (unmappable characters as '?').
  void WriteString(const std::string& utf8);
  // The tag of an object of the named class (schema 0): a class record the
  // first time the class appears, a reference to that record afterwards.
  // The caller writes the object's own data next.
  void BeginObject(const std::string& className);

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::string> classes_;      // class names in order of first use
  std::vector<std::uint32_t> classIndex_;  // stream index of each class record
  std::uint32_t nextIndex_ = 1;
};

class ArchiveReader {
 public:
  explicit ArchiveReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t ReadByte();
  // True only for the byte 1.
  bool ReadBool() { return ReadByte() == 1; }
  std::uint16_t ReadWord();
  std::uint32_t ReadDword();
  std::int32_t ReadInt() { return static_cast<std::int32_t>(ReadDword()); }
  double ReadDouble();
  Point ReadPoint();
  Rect ReadRect();
  std::size_t ReadCount();
  // A count of items of itemSize bytes each; refused when more than the
  // bytes left could hold.
  std::size_t ReadCountOf(std::size_t itemSize);
  // The single-byte code page in, UTF-8 out.
  std::string ReadString();
  // Reads an object tag with its class record (when new) and answers the
  // object's class name. A null reference, a back-reference to an object
  // stored before, a class index that names no class record, a schema other
  // than 0 and a malformed record are refused.
  std::string ReadObjectClass();

  std::size_t Remaining() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  void Need(std::size_t n) const;

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::vector<std::string> classes_;
  std::vector<std::uint32_t> classIndex_;
  std::uint32_t nextIndex_ = 1;
};

// Conversions between UTF-8 and the Western single-byte code page of the
// file. Characters without a byte become '?', and so does malformed UTF-8.
std::string Utf8ToCodePage(const std::string& utf8);
std::string CodePageToUtf8(const std::string& bytes);

}  // namespace norvale
