// Byte encodings of the document stream and the single-byte code page.
#include <gtest/gtest.h>

#include "platform/archive.h"

namespace norvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

// n must not exceed the size of b, because the end iterator is formed without a check.
Bytes Head(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// A count below 0xFFFF takes one little-endian word. The word 0xFFFF announces a 32-bit count, so
// 0xFFFF itself already needs the long form, and 0x12345 becomes FF FF followed by 45 23 01 00.
TEST(ArchiveTest, CountPrefixes) {
  struct Case { std::size_t count; Bytes head; };
  const Case cases[] = {
      {0, {0x00, 0x00}},
      {0xFFFE, {0xFE, 0xFF}},
      {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {0x12345, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    w.WriteCount(c.count);
    EXPECT_EQ(w.Bytes(), c.head) << c.count;
    ArchiveReader r(w.Bytes());
    EXPECT_EQ(r.ReadCount(), c.count);
    EXPECT_TRUE(r.AtEnd());
  }
}

// The length widens from a byte to a word to 32 bits, each step announced by all ones in the
// narrower field. The word form stops early: 0xFFFD still fits, while 0xFFFE already takes the
// 32-bit form.
TEST(ArchiveTest, StringLengthPrefixes) {
  struct Case { std::size_t length; Bytes head; };
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    const std::string text(c.length, 'k');
    w.WriteString(text);
    EXPECT_EQ(Head(w.Bytes(), c.head.size()), c.head) << c.length;
    EXPECT_EQ(w.Bytes().size(), c.head.size() + c.length);
    ArchiveReader r(w.Bytes());
    EXPECT_EQ(r.ReadString(), text);
    EXPECT_TRUE(r.AtEnd());
  }
}

// The double 1.0 has the bits 0x3FF0000000000000, so its bytes end in F0 3F. A point is two 32-bit
// integers, x before y.
TEST(ArchiveTest, NumbersAreLittleEndian) {
  ArchiveWriter w;
  w.WriteWord(0x1234);
  w.WriteInt(-2);
  w.WriteDouble(1.0);
  w.WritePoint({1, -1});
  EXPECT_EQ(w.Bytes(), (Bytes{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                              1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  ArchiveReader r(w.Bytes());
  EXPECT_EQ(r.ReadWord(), 0x1234);
  EXPECT_EQ(r.ReadInt(), -2);
  EXPECT_EQ(r.ReadDouble(), 1.0);
  EXPECT_EQ(r.ReadPoint(), (Point{1, -1}));
  // All 22 bytes are used up here; reading on must throw rather than yield a value.
  EXPECT_THROW(r.ReadByte(), ArchiveFormatError);
}

TEST(ArchiveTest, BooleansReadTrueOnlyForOne) {
  const Bytes bytes{0, 1, 2, 0xFF};
  ArchiveReader r(bytes);
  EXPECT_FALSE(r.ReadBool());
  EXPECT_TRUE(r.ReadBool());
  EXPECT_FALSE(r.ReadBool());
  EXPECT_FALSE(r.ReadBool());
}

// A valid character without a counterpart becomes one question mark, even the four-byte emoji.
// Malformed input gives one per byte, so the cut-off E2 82 gives two. The last column differs from
// the first wherever this loses text.
TEST(ArchiveTest, CodePageConversion) {
  struct Case { const char* what; std::string utf8; std::string bytes; std::string back; };
  const Case cases[] = {
      {"ascii", "Bus12", "Bus12", "Bus12"},
      {"degree sign", "V=1@0\u00B0", "V=1@0\xB0", "V=1@0\u00B0"},
      {"latin-1 letters", "\u00E9\u00FC\u00C5", "\xE9\xFC\xC5", "\u00E9\u00FC\u00C5"},
      {"euro and dashes", "\u20AC\u2013\u2014", "\x80\x96\x97", "\u20AC\u2013\u2014"},
      {"unmappable", "a\u2713b\U0001F600c", "a?b?c", "a?b?c"},
      {"malformed utf-8", "x\xC3y\xFFz", "x?y?z", "x?y?z"},
      {"truncated sequence at the end", "ab\xE2\x82", "ab??", "ab??"},
      {"overlong encoding", "\xC0\xAF", "??", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCodePage(c.utf8), c.bytes) << c.what;
    EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage(c.utf8)), c.back) << c.what;
  }
  EXPECT_EQ(CodePageToUtf8("\x81\x9F"), "\u0081\u0178") << "a byte without a character stays a control";
}

// Class records and objects share one running index. A class's first object carries FF FF, a zero
// word, the name length and the name; later ones carry 0x8000 plus the class index, so 0x8001 for
// A and 0x8004 for BB. The reader must count alike to resolve them.
TEST(ArchiveTest, ObjectTagsNumberClassesAndObjects) {
  ArchiveWriter w;
  w.BeginObject("A");  // class 1, object 2
  w.BeginObject("A");  // object 3
  w.BeginObject("BB");  // class 4, object 5
  w.BeginObject("A");
  w.BeginObject("BB");
  EXPECT_EQ(w.Bytes(), (Bytes{0xFF, 0xFF, 0, 0, 1, 0, 'A', 0x01, 0x80, 0xFF, 0xFF, 0, 0, 2, 0, 'B', 'B',
                              0x01, 0x80, 0x04, 0x80}));
  ArchiveReader r(w.Bytes());
  for (const char* name : {"A", "A", "BB", "A", "BB"}) EXPECT_EQ(r.ReadObjectClass(), name);
  EXPECT_TRUE(r.AtEnd());
}

}  // namespace
}  // namespace norvale
