/*
 * Checks the text form of an install record and its way to disk and back. A manifest is turned
 * into a record and formatted, texts are parsed whole or as a summary without the file list, and
 * both readings are compared with what is read from install.json in a folder. The last test writes
 * a large record over an old one and reads it back, then tries a folder that does not exist.
 */
#include <gtest/gtest.h>

#include "games/InstallRecord.h"
#include "support/TestSupport.h"

namespace BraskLauncher {
namespace {

TEST(InstallRecord, is_written_in_its_exact_form) {
    service::Manifest m;
    m.version = "1.2";
    m.executable = "bin\\gioco.exe";
    m.launch_args = {"--full screen", "caff\u00E8"};
    // Only the name and hash of a package reach the record, under "chunks"; the sizes 10 and 0 do
    // not appear in the text, and an empty hash is still written as "".
    m.packages = {{"p1.zip", "AB12", 10}, {"p2.zip", "", 0}};
    // The number beside each path is dropped too. Quotes and backslashes come out escaped, while
    // the accented letter above stays as it is.
    m.files = {{"bin/gioco.exe", 0}, {"data/\"q\".txt", 1}};
    EXPECT_EQ(games::format_install_record(games::record_for(m)),
              "{\n"
              "  \"version\": \"1.2\",\n"
              "  \"executable\": \"bin\\\\gioco.exe\",\n"
              "  \"launch_args\": [\n"
              "    \"--full screen\",\n"
              "    \"caff\u00E8\"\n"
              "  ],\n"
              "  \"chunks\": {\n"
              "    \"p1.zip\": \"AB12\",\n"
              "    \"p2.zip\": \"\"\n"
              "  },\n"
              "  \"files\": [\n"
              "    \"bin/gioco.exe\",\n"
              "    \"data/\\\"q\\\".txt\"\n"
              "  ]\n"
              "}");
    // Empty lists stay on one line as [], and unset strings are written as "" rather than left
    // out.
    service::Manifest empty;
    empty.packages = {{"p.zip", "h", 1}};
    EXPECT_EQ(games::format_install_record(games::record_for(empty)),
              "{\n  \"version\": \"\",\n  \"executable\": \"\",\n  \"launch_args\": [],\n  "
              "\"chunks\": {\n"
              "    \"p.zip\": \"h\"\n  },\n  \"files\": []\n}");
}

// Whatever it reads, a status accepts exactly the records an install accepts, and finds the same
// summary in them: from the text and from the disk alike.
TEST(InstallRecord, status_and_install_read_the_same_records) {
    const std::string full =
        R"({"version":"1","executable":"run","launch_args":["-x"],"chunks":{"p":"h"},)"
        R"("files":["run","caff\u00e8/\"q\".txt"]})";
    // Unknown keys are accepted, but a null or a repeated key is refused even inside them. A path
    // listed twice counts twice, and a "files" nested in "extra" adds nothing, so that case gives
    // 2.
    const struct {
        std::string text;
        size_t files;  // SIZE_MAX: refused
    } cases[] = {
        {"{}", 0},
        {full, 2},
        {R"( {"version":"1","extra":[1],"files":[]} )", 0},
        {R"({"files":["a","a"],"extra":{"files":[1]}})", 2},
        {R"({"version":null})", SIZE_MAX},
        {R"({"version":1})", SIZE_MAX},
        {R"({"chunks":{"a":null}})", SIZE_MAX},
        {R"({"launch_args":"x"})", SIZE_MAX},
        {R"({"version":"1","version":"1"})", SIZE_MAX},
        {R"({"extra":null})", SIZE_MAX},
        {R"({"extra":{"a":1,"a":1}})", SIZE_MAX},
        {"\xEF\xBB\xBF{}", SIZE_MAX},
        {R"({} x)", SIZE_MAX},
        {R"([])", SIZE_MAX},
        {R"({"files":[null]})", SIZE_MAX},
        {R"({"files":["a",1]})", SIZE_MAX},
        {R"({"files":["a",false]})", SIZE_MAX},
        {R"({"files":["a",["b"]]})", SIZE_MAX},
        {R"({"files":[{}]})", SIZE_MAX},
        {R"({"files":"a"})", SIZE_MAX},
        {R"({"files":{"a":"b"}})", SIZE_MAX},
        {R"({"files":null})", SIZE_MAX},
        {R"({"files":["a"],"files":["a"]})", SIZE_MAX},
        {R"({"files":["a",]})", SIZE_MAX},
        {R"({"files":["a")", SIZE_MAX},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        test::write_file(dir.path() / "install.json", c.text);
        auto install = games::parse_install_record(c.text);
        auto status = games::parse_install_record(c.text, games::RecordParts::Summary);
        // These comparisons also hold for refused texts, where both sides must be empty.
        EXPECT_EQ(games::read_install_record(dir.path()), install) << c.text;
        EXPECT_EQ(games::read_install_record(dir.path(), games::RecordParts::Summary), status)
            << c.text;
        if (c.files == SIZE_MAX) {
            EXPECT_FALSE(install) << c.text;
            EXPECT_FALSE(status) << c.text;
            continue;
        }
        ASSERT_TRUE(install && status) << c.text;
        EXPECT_EQ(install->files.size(), c.files) << c.text;
        EXPECT_TRUE(status->files.empty()) << c.text;
        // The summary has no files, so the list is cleared, after its count was checked, to
        // compare all the other fields at once.
        install->files = {};
        EXPECT_EQ(*install, *status) << c.text;
    }
    EXPECT_EQ(games::parse_install_record(full)->files,
              (games::FileList{"run", "caff\u00E8/\"q\".txt"}));
}

TEST(InstallRecord, writes_through_a_temporary_file_and_reads_back) {
    test::TempDir dir;
    EXPECT_FALSE(games::read_install_record(dir.path()));
    EXPECT_FALSE(games::read_install_record(dir.path() / "missing"));
    test::write_file(dir.path() / "install.json", "{\"version\":\"old\"}");
    // If the leftover were not cut to zero length first, its tail could survive after a shorter
    // text.
    test::write_file(dir.path() / "install.json.tmp",
                     "stale leftover that is longer than the new record will be");
    // Enough files for the text to be written and read in several pieces.
    games::InstallRecord record{"2", "run", {"-x"}, {{"p", "h"}}, {}};
    for (int i = 0; i < 100'000; ++i) {
        // Every seventh name, such as data/7, ends in a two-byte letter and a quote, so that
        // multi-byte characters and escapes are spread through the whole text, wherever a piece
        // may end.
        ASSERT_TRUE(record.files.add("data/" + std::to_string(i) + (i % 7 ? ".bin" : "\u00E8\"")));
    }
    ASSERT_TRUE(games::write_install_record(dir.path(), record));
    EXPECT_EQ(test::read_file(dir.path() / "install.json"), games::format_install_record(record));
    EXPECT_EQ(games::read_install_record(dir.path()), record);
    EXPECT_EQ(games::parse_install_record(games::format_install_record(record)), record);
    auto summary = games::read_install_record(dir.path(), games::RecordParts::Summary);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->files.empty());
    EXPECT_EQ(summary->packages, record.packages);
    EXPECT_FALSE(exists(dir.path() / "install.json.tmp"));

    // The write does not create the missing folder; its error joins a fixed prefix to the system's
    // reason.
    auto missing = games::write_install_record(dir.path() / "gone", record);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Impossibile salvare l'installazione: No such file or directory");
}

}  // namespace
}  // namespace BraskLauncher
