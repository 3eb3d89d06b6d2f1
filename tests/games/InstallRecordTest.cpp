#include <gtest/gtest.h>

#include "games/InstallRecord.h"
#include "support/TestSupport.h"

namespace BraskLauncher {
namespace {

TEST(InstallRecord, is_written_in_its_exact_form) {
    Manifest m;
    m.version = "1.2";
    m.executable = "bin\\gioco.exe";
    m.launch_args = {"--full screen", "caff\u00E8"};
    m.packages = {{"p1.zip", "AB12", 10}, {"p2.zip", "", 0}};
    m.files = {{"bin/gioco.exe", 0}, {"data/\"q\".txt", 1}};
    EXPECT_EQ(format_install_record(record_for(m)),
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
    Manifest empty;
    empty.packages = {{"p.zip", "h", 1}};
    EXPECT_EQ(format_install_record(record_for(empty)),
              "{\n  \"version\": \"\",\n  \"executable\": \"\",\n  \"launch_args\": [],\n  "
              "\"chunks\": {\n"
              "    \"p.zip\": \"h\"\n  },\n  \"files\": []\n}");
}

TEST(InstallRecord, reads_strictly) {
    EXPECT_EQ(parse_install_record("{}"), InstallRecord{});
    EXPECT_EQ(parse_install_record(" {\"version\":\"1\",\"extra\":[1]} ")->version, "1");
    for (const char* bad :
         {R"({"version":null})", R"({"version":1})", R"({"chunks":{"a":null}})",
          R"({"files":[null]})", R"({"launch_args":"x"})", R"({"version":"1","version":"1"})",
          "\xEF\xBB\xBF{}", R"({} x)", R"([])", R"({"extra":null})"}) {
        EXPECT_FALSE(parse_install_record(bad)) << bad;
    }
}

TEST(InstallRecord, writes_through_a_temporary_file_and_reads_back) {
    test::TempDir dir;
    EXPECT_FALSE(read_install_record(dir.path()));
    EXPECT_FALSE(read_install_record(dir.path() / "missing"));
    test::write_file(dir.path() / "install.json", "{\"version\":\"old\"}");
    test::write_file(dir.path() / "install.json.tmp",
                     "stale leftover that is longer than the new record will be");
    InstallRecord record{"2", "run", {"-x"}, {{"p", "h"}}, {"run"}};
    ASSERT_TRUE(write_install_record(dir.path(), record));
    EXPECT_EQ(read_install_record(dir.path()), record);
    EXPECT_FALSE(exists(dir.path() / "install.json.tmp"));

    auto missing = write_install_record(dir.path() / "gone", record);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Impossibile salvare l'installazione: No such file or directory");
}

}  // namespace
}  // namespace BraskLauncher
