#include "fixtures/temp_home.h"
#include "formats/text_file.h"

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class TextFileTest : public testing::TempHomeTest {};

// Whatever lines the program writes (without line breaks in them) read back as they were: list files
// carry file names, and a name may begin with U+FEFF, the character the file's byte-order mark is.
TEST_F(TextFileTest, WrittenLinesReadBackUnchanged) {
    std::vector<QStringList> cases = {
        {},
        {QString()},
        {QString(), QString()},
        {u"\uFEFFleading mark"_s, u"b"_s},
        {u"\uFEFF"_s},
        {u"a"_s, u"\uFEFFsecond"_s},
        {u"caf\u00e9 \u2028 tab\there"_s, QString(), u"last"_s},
    };
    // More text than goes out in one piece, with a line longer than a piece by itself.
    QStringList many;
    for (int i = 0; i < 40000; ++i)
        many.append(u"folder/caf\u00e9 "_s + QString::number(i));
    many.insert(20000, QString(1500000, u'x'));
    cases.push_back(many);
    const QString path = HomePath(u"lines.txt"_s);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WriteTextFileLines(path, cases[i]));
        const QByteArray bytes = testing::ReadFileBytes(path);
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        EXPECT_EQ(SplitTextLines(bytes), cases[i]);
    }
}

// Files from elsewhere: with or without a mark, any line ending, a last line with or without one.
TEST(TextFileSplitTest, OnlyTheFilesOwnMarkIsDropped) {
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"\r\n", {QString()}},
        {"a\r\nb", {u"a"_s, u"b"_s}},
        {"\xEF\xBB\xBF"
         "a\rb\n\n",
         {u"a"_s, u"b"_s, QString()}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "a",
         {u"\uFEFFa"_s}},
        {"a\n\xEF\xBB\xBF"
         "b",
         {u"a"_s, u"\uFEFFb"_s}},
        {"bad \xFF byte", {u"bad \uFFFD byte"_s}},
        {"a\r\r\nb\n\rc\r", {u"a"_s, QString(), u"b"_s, QString(), u"c"_s}},
        {"\n\n", {QString(), QString()}},
        // A sequence cut by a line break is damaged; one cut by the end of the file is left out.
        {"cut \xE2\x82\r\nend \xE2\x82", {u"cut \uFFFD\uFFFD"_s, u"end "_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(SplitTextLines(c.bytes), c.lines);
    }
}

} // namespace
} // namespace morvane
