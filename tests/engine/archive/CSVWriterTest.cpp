/*
 * Tests CSVWriter::write against a reference file, on quoting of paths and size texts, on a
 * removed starting node, on a large export, and on how the destination file is replaced or left
 * alone on failure. Each test gets a fresh TempDir from the fixture. The tests change ByteSize's
 * decimal separator and unit names through static setters. TearDown puts both back, so later tests
 * see the defaults.
 */
#include "archive/CSVWriter.h"
#include "TestSupport.h"
#include "base/ByteSize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <system_error>

using namespace hv;
using hv::test::at;
using hv::test::buildTree;
using hv::test::Spec;
using hv::test::TempDir;

namespace {

// Read in binary mode so that the \r\n inside quoted paths survive the comparison.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts entries without recursing; it is used to show that no temporary file is left beside the
// output.
size_t entriesIn(const std::filesystem::path& folder) {
    return size_t(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

class CSVWriterTest : public ::testing::Test {
protected:
    void TearDown() override {
        ByteSize::setDecimalSeparator(".");
        ByteSize::setUnitName({});
    }
    TempDir m_dir;
};

} // namespace

TEST_F(CSVWriterTest, SmallTreeMatchesTheExpectedFile) {
    const NodeFlags volume = NodeFlags::directory | NodeFlags::mountPoint | NodeFlags::otherVolume;
    const auto tree = buildTree(
        "/",
        Spec::dir("", {
                          Spec::dir("home",
                                    {Spec::file("notes.txt", 1536), Spec::file("link", 0, NodeFlags::symlink),
                                     Spec::file("bad\xFFname", 100), Spec::file("gone.txt", 500),
                                     Spec::dir("trash", {Spec::file("inner", 1000)}),
                                     Spec::dir("src", {Spec::file("main.c", 200),
                                                       Spec::dir("lib", {Spec::file("a.o", 50)})})}),
                          Spec{"mnt", 2'000'000'000, volume, {}},
                          Spec::dir("secret", {}, NodeFlags::restricted),
                          Spec::file("big.bin", 1'500'000'000),
                      }));
    // One removed file and one removed folder are part of the tree, so the reference file fixes
    // how the writer treats removed nodes.
    tree->remove(at(*tree, "home/gone.txt"));
    tree->remove(at(*tree, "home/trash"));

    const auto out = m_dir.path() / "export.csv";
    CSVWriter::write(*tree, tree->root(), out);
    const auto expected = std::filesystem::path(HV_ENGINE_TEST_DATA) / "csv-fixture.csv";
    EXPECT_EQ(readFile(out), readFile(expected));
}

TEST_F(CSVWriterTest, QuotingKeepsEveryPathAndSizeInOneField) {
    struct Case {
        const char* name;
        const char* separator;
        const char* row;
    };
    // Each path is quoted, and an inner quote is doubled: say "hi" becomes "/t/say ""hi""". Commas
    // and line breaks stay inside the quotes. The size text is quoted too, so a decimal comma as
    // in "1,5 KB" does not split the field.
    const Case cases[] = {
        {"plain", ".", R"("/t/plain",1500,"1.5 KB",0,File)"},
        {"a,b", ".", R"("/t/a,b",1500,"1.5 KB",0,File)"},
        {"say \"hi\"", ".", R"("/t/say ""hi""",1500,"1.5 KB",0,File)"},
        {"two\nlines\r\n", ".", "\"/t/two\nlines\r\n\",1500,\"1.5 KB\",0,File"},
        {"plain", ",", R"("/t/plain",1500,"1,5 KB",0,File)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSize::setDecimalSeparator(c.separator);
        const auto tree = buildTree("/t", Spec::dir("t", {Spec::file(c.name, 1500)}));
        const auto out = m_dir.path() / "row.csv";
        // Starting at the file itself gives the header plus one row. Its fourth field is 0, as the
        // file has no descendants.
        CSVWriter::write(*tree, tree->children(tree->root())[0], out);
        EXPECT_EQ(readFile(out), std::string(CSVWriter::header) + c.row + "\n");
    }

    // Unit names come from the application and are quoted like paths.
    ByteSize::setDecimalSeparator(",");
    // The returned unit name ends in a quote, which the writer doubles inside the quoted size
    // field: "1,5 KB""".
    ByteSize::setUnitName([](const std::string& key) { return key + "\""; });
    const auto tree = buildTree("/t", Spec::dir("t", {Spec::file("f", 1500)}));
    CSVWriter::write(*tree, at(*tree, "f"), m_dir.path() / "unit.csv");
    EXPECT_EQ(readFile(m_dir.path() / "unit.csv"),
              std::string(CSVWriter::header) + R"("/t/f",1500,"1,5 KB""",0,File)" + "\n");
}

TEST_F(CSVWriterTest, RemovedStartGivesTheHeaderOnly) {
    const auto tree = buildTree("/t", Spec::dir("t", {Spec::dir("d", {Spec::file("f", 10)})}));
    tree->remove(at(*tree, "d"));
    // Starting at a removed node writes the header and no row at all.
    CSVWriter::write(*tree, at(*tree, "d"), m_dir.path() / "out.csv");
    EXPECT_EQ(readFile(m_dir.path() / "out.csv"), CSVWriter::header);
}

// Many rows pass the write-out threshold several times; nothing may be lost or repeated at the seams.
TEST_F(CSVWriterTest, LargeExportIsComplete) {
    std::vector<Spec> files;
    std::string expected(CSVWriter::header);
    // The folder row totals 40000 files of 1000 bytes each: 40000000 bytes, with 40000
    // descendants.
    expected += "\"/big\",40000000,\"40 MB\",40000,Folder\n";
    for (int i = 0; i < 40'000; ++i) {
        const std::string name = "file-with-a-rather-long-name-" + std::to_string(100000 + i);
        files.push_back(Spec::file(name, 1000));
        expected += "\"/big/" + name + "\",1000,\"1 KB\",0,File\n";
    }
    const auto tree = buildTree("/big", Spec::dir("big", std::move(files)));
    // Guards the test's purpose: the expected text must stay above 2 MiB for the export to cross
    // its write-out threshold.
    ASSERT_GT(expected.size(), 2u * 1048576);
    CSVWriter::write(*tree, tree->root(), m_dir.path() / "big.csv");
    EXPECT_EQ(readFile(m_dir.path() / "big.csv"), expected);
}

TEST_F(CSVWriterTest, ReplacesTheFileAtomicallyAndPrivately) {
    const auto tree = buildTree("/t", Spec::dir("t", {Spec::file("f", 1)}));
    const auto out = m_dir.write("out.csv", 100);
    // Starting from 0644 shows that the writer gives the new file its own mode (0600) instead of
    // keeping the old one.
    std::filesystem::permissions(out, std::filesystem::perms(0644));
    CSVWriter::write(*tree, tree->root(), out);
    EXPECT_EQ(readFile(out), std::string(CSVWriter::header) +
                                 "\"/t\",1,\"1 byte\",1,Folder\n\"/t/f\",1,\"1 byte\",0,File\n");
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(entriesIn(m_dir.path()), 1u); // no temporary file left behind

    // Failures throw and leave no file behind; what was at the destination stays.
    const auto folder = m_dir.mkdir("taken");
    m_dir.write("taken/keep", 5);
    // When the destination is a folder, the write throws, and the folder and its file stay.
    EXPECT_THROW(CSVWriter::write(*tree, tree->root(), folder), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Only out.csv and taken remain; the failed write left no temporary file.
    EXPECT_EQ(entriesIn(m_dir.path()), 2u);
    try {
        // Writing into a folder that does not exist fails with ENOENT in the system_error's code.
        CSVWriter::write(*tree, tree->root(), m_dir.path() / "missing" / "out.csv");
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}
