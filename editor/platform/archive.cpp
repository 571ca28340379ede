/*
 * Turns numbers, strings and object tags into one growing byte vector, and reads them back from a
 * span through a position that moves past each item. The two halves mirror each other: plain
 * values carry no type mark, so they must be read in the order and width they were written. Both
 * sides number class records and objects with one running index, so a class reference resolves
 * only when every earlier object tag has been read by the same reader.
 */
#include "archive.h"

#include <bit>
#include <cstring>

namespace norvale {

// ---------------------------------------------------------------- writer

void ArchiveWriter::WriteByte(std::uint8_t v) { bytes_.push_back(v); }

void ArchiveWriter::WriteWord(std::uint16_t v) {
  bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
  bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ArchiveWriter::WriteDword(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ArchiveWriter::WriteDouble(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void ArchiveWriter::WritePoint(Point p) {
  WriteInt(p.x);
  WriteInt(p.y);
}

void ArchiveWriter::WriteRect(const Rect& r) {
  WriteInt(r.left);
  WriteInt(r.top);
  WriteInt(r.right);
  WriteInt(r.bottom);
}

// Below 0xFFFF a 16-bit count; otherwise 0xFFFF and a 32-bit count.
void ArchiveWriter::WriteCount(std::size_t n) {
  // 0xFFFF itself needs the long form, as that word announces the 32-bit count: 65534 takes two
  // bytes, 65535 takes six.
  if (n < 0xFFFF) {
    WriteWord(static_cast<std::uint16_t>(n));
  } else {
    WriteWord(0xFFFF);
    WriteDword(static_cast<std::uint32_t>(n));
  }
}

// Length prefix: one byte below 255; else 0xFF and 16 bits below 0xFFFE;
// else 0xFF, 0xFFFF and 32 bits. Then the bytes, no terminator.
void ArchiveWriter::WriteString(const std::string& utf8) {
  // The prefix counts converted bytes, not UTF-8 ones, so conversion comes first. 300 bytes give
  // the prefix FF 2C 01.
  const std::string bytes = Utf8ToCodePage(utf8);
  const std::size_t n = bytes.size();
  if (n < 0xFF) {
    WriteByte(static_cast<std::uint8_t>(n));
  } else if (n < 0xFFFE) {
    WriteByte(0xFF);
    WriteWord(static_cast<std::uint16_t>(n));
  } else {
    WriteByte(0xFF);
    WriteWord(0xFFFF);
    WriteDword(static_cast<std::uint32_t>(n));
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// A new class: the new-class tag, schema 0, the name's length and bytes; the
// record takes the next stream index. A known class: its record's index with
// the class flag. Either way the object takes the next index.
void ArchiveWriter::BeginObject(const std::string& className) {
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    if (classes_[i] == className) {
      WriteWord(static_cast<std::uint16_t>(kClassTag | classIndex_[i]));
      ++nextIndex_;
      return;
    }
  }
  WriteWord(kNewClassTag);
  WriteWord(0);
  WriteWord(static_cast<std::uint16_t>(className.size()));
  bytes_.insert(bytes_.end(), className.begin(), className.end());
  classes_.push_back(className);
  // Record and object each use up an index. The first object of a first class takes 1 for its
  // record and 2 for itself; a second object of that class is tagged 0x8001 and takes 3; a new
  // class then gets record 4.
  classIndex_.push_back(nextIndex_++);
  ++nextIndex_;
}

// ---------------------------------------------------------------- reader

void ArchiveReader::Need(std::size_t n) const {
  // Comparing with the bytes left, rather than adding n to the position, cannot overflow however
  // large a length the data claims.
  if (n > Remaining()) throw ArchiveFormatError("truncated");
}

std::uint8_t ArchiveReader::ReadByte() {
  Need(1);
  return bytes_[pos_++];
}

std::uint16_t ArchiveReader::ReadWord() {
  Need(2);
  const std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

std::uint32_t ArchiveReader::ReadDword() {
  Need(4);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
  pos_ += 4;
  return v;
}

double ArchiveReader::ReadDouble() {
  Need(8);
  std::uint64_t bits = 0;
  // The byte is widened before the shift, since shifting a plain int by 32 or more is undefined.
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
  pos_ += 8;
  return std::bit_cast<double>(bits);
}

Point ArchiveReader::ReadPoint() {
  const int x = ReadInt();
  return {x, ReadInt()};
}

Rect ArchiveReader::ReadRect() {
  Rect r;
  r.left = ReadInt();
  r.top = ReadInt();
  r.right = ReadInt();
  r.bottom = ReadInt();
  return r;
}

std::size_t ArchiveReader::ReadCount() {
  const std::uint16_t n = ReadWord();
  if (n != 0xFFFF) return n;
  return ReadDword();
}

std::size_t ArchiveReader::ReadCountOf(std::size_t itemSize) {
  const std::size_t n = ReadCount();
  // Dividing avoids overflow in n * itemSize. With 20 bytes left and items of 8, a count of 2
  // passes and 3 throws, before a caller reserves room for it. An item size of 0 skips the check.
  if (itemSize != 0 && n > Remaining() / itemSize) throw ArchiveFormatError("count beyond data");
  return n;
}

std::string ArchiveReader::ReadString() {
  std::size_t n = ReadByte();
  if (n == 0xFF) {
    n = ReadWord();
    if (n == 0xFFFF) n = ReadDword();
  }
  Need(n);
  std::string bytes(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
  pos_ += n;
  return CodePageToUtf8(bytes);
}

std::string ArchiveReader::ReadObjectClass() {
  const std::uint16_t tag = ReadWord();
  // Tested before the class flag, because 0xFFFF has that bit set too and would pass for a
  // reference to index 0x7FFF.
  if (tag == kNewClassTag) {
    const std::uint16_t schema = ReadWord();
    const std::uint16_t length = ReadWord();
    if (schema != 0) throw ArchiveFormatError("schema");
    if (length == 0 || length > 64) throw ArchiveFormatError("class name length");
    Need(length);
    std::string name(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length;
    classes_.push_back(name);
    // Must advance exactly as BeginObject does, one for the record and one for the object, or
    // later references would name the wrong class.
    classIndex_.push_back(nextIndex_++);
    ++nextIndex_;
    return name;
  }
  if ((tag & kClassTag) == 0) throw ArchiveFormatError("object reference");
  const std::uint32_t index = tag & 0x7FFFu;
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    if (classIndex_[i] == index) {
      ++nextIndex_;
      return classes_[i];
    }
  }
  throw ArchiveFormatError("class index");
}

}  // namespace norvale
