/*
 * Checks the text file that lists game folders, one absolute path per line, first as pure parsing
 * and formatting, then on disk through adding, dropping and reading. Damaged lines are left out
 * while sound ones survive, and the next change writes the file anew from what was read. The
 * helpers at the top build the same folders as text and as paths, so that expectations hold on
 * each system.
 */
#include <gtest/gtest.h>

#include "core/Text.h"
#include "games/GameFolderList.h"
#include "support/TestSupport.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

// An absolute folder's text on this system, "/" written as its separator.
std::string folder_text(std::string_view relative) {
#ifdef _WIN32
    std::string text = "C:\\Giochi\\" + std::string(relative);
    // The whole text is converted, so that "x/../c" also uses this system's separator.
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
#else
    return "/giochi/" + std::string(relative);
#endif
}
fs::path folder(std::string_view relative) {
    return text::to_path(folder_text(relative));
}

std::vector<fs::path> folders(std::initializer_list<std::string_view> relatives) {
    std::vector<fs::path> list;
    for (auto relative : relatives) list.push_back(folder(relative));
    return list;
}

TEST(GameFolderList, keeps_whole_lines_naming_game_folders_once_each) {
    const std::string a = folder_text("a") + "\n", b = folder_text("Per\u00F2/b") + "\n";
    // The damaged row starts with a zero byte, so its length, 10, is given by hand; as a plain
    // literal it would end up empty. In the "\r\n" row the carriage return stays part of the name,
    // and the line is refused.
    const struct {
        std::string text;
        std::vector<fs::path> expected;
    } cases[] = {
        {a + b, folders({"a", "Per\u00F2/b"})},
        {a + a + b + a, folders({"a", "Per\u00F2/b"})},
        {a + folder_text("c"), folders({"a"})},  // cut short: no line feed
        {std::string("\0\xff\x01 rotto\n", 10) + a, folders({"a"})},
        {"giochi/a\n" + a, folders({"a"})},                           // not absolute
        {folder_text("x/../c") + "\n" + a, folders({"a"})},           // not as written
        {folder_text("c/") + "\n" + folder_text("..") + "\n", {}},    // no game id
        {folder_text("c.") + "\n" + folder_text("c d ") + "\n", {}},  // no game id
        {folder_text("c") + "\r\n", {}},
        {folder_text("caff\xE8") + "\n", {}},  // not UTF-8
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(games::parse_game_folder_list(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(games::format_game_folder_list(folders({"a", "Per\u00F2/b"})), a + b);
}

TEST(GameFolderList, adds_and_drops_keeping_what_a_damaged_file_still_holds) {
    test::TempDir dir;
    const fs::path list = dir.path() / "Tandrel" / "game_folders.txt";
    // Neither the file nor its parent folder exists yet: reading gives an empty list, and the
    // first add below has to create both.
    EXPECT_TRUE(games::read_game_folder_list(list).empty());

    ASSERT_TRUE(games::add_to_game_folder_list(list, folder("a")));
    ASSERT_TRUE(games::add_to_game_folder_list(list, folder("b")));
    // The path is normalised before it is compared, so "x/../a" is found to be "a" and no third
    // line appears.
    ASSERT_TRUE(games::add_to_game_folder_list(list, folder("x/../a")));  // the same folder
    EXPECT_EQ(test::read_file(list), folder_text("a") + "\n" + folder_text("b") + "\n");
    ASSERT_TRUE(games::drop_from_game_folder_list(list, folder("a")));
    // Dropping a folder that is not listed succeeds and changes nothing in the list.
    ASSERT_TRUE(games::drop_from_game_folder_list(list, folder("never")));
    EXPECT_EQ(games::read_game_folder_list(list), folders({"b"}));
    // A relative folder (the install folder's fallback beside the program) is listed by where it
    // is.
    ASSERT_TRUE(games::add_to_game_folder_list(list, fs::path("relative") / "c"));
    fs::path where = fs::absolute(fs::path("relative") / "c");
    EXPECT_EQ(games::read_game_folder_list(list),
              (std::vector<fs::path>{folder("b"), where.make_preferred()}));
    // Adding applies the same rule as reading: a path ending in ".." names no game folder.
    EXPECT_FALSE(games::add_to_game_folder_list(list, folder("..")));

    // The first line is not UTF-8 and "tronc" has no line feed, so adding "c" keeps only "b" from
    // the old content.
    test::write_file(list, "\xff\xfe danni\n" + folder_text("b") + "\n" + folder_text("tronc"));
    ASSERT_TRUE(games::add_to_game_folder_list(list, folder("c")));
    EXPECT_EQ(test::read_file(list), folder_text("b") + "\n" + folder_text("c") + "\n");
}

TEST(GameFolderList, reads_and_writes_no_more_than_its_bound) {
    test::TempDir dir;
    const fs::path list = dir.path() / "game_folders.txt";
    // A valid line, filler to just past the bound with a valid line across it, and one beyond.
    std::string text = folder_text("first") + "\n";
    // Each filler line is 100 bytes, so the loop stops between 200 and 100 bytes short of the
    // bound, which leaves the subtraction below room not to wrap.
    const std::string filler = std::string(99, '#') + "\n";
    while (text.size() < games::kGameFolderListLimit - 200) text += filler;
    // This brings the text to exactly 5 bytes before the bound, so the "across" line starts inside
    // it and ends outside.
    text += std::string(games::kGameFolderListLimit - 5 - text.size() - 1, '#') + "\n";
    text += folder_text("across") + "\n" + folder_text("beyond") + "\n";
    test::write_file(list, text);
    // "across" loses its line feed to the bound and is dropped like a line cut short.
    EXPECT_EQ(games::read_game_folder_list(list), folders({"first"}));

    // A list that cannot grow refuses the folder and stays as it was.
    std::vector<fs::path> full;
    size_t size = 0;
    // The loop ends with at most 200 bytes free. A line takes about 165 bytes, so the last one
    // still fits, and the number at its end keeps the folders distinct.
    for (int i = 0; size + 200 < games::kGameFolderListLimit; ++i) {
        full.push_back(
            folder(std::string(70, 'p') + "/" + std::string(80, 'g') + std::to_string(i)));
        size += text::from_path(full.back()).size() + 1;
    }
    ASSERT_TRUE(games::write_game_folder_list(list, full));
    const std::string before = test::read_file(list);
    // This line needs at least 210 bytes, 8 for "/giochi/", 199, 2 for "/n" and the line feed,
    // which is more than the room left.
    auto added = games::add_to_game_folder_list(list, folder(std::string(199, 'n') + "/n"));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "Impossibile salvare l'elenco dei giochi: elenco pieno");
    EXPECT_EQ(test::read_file(list), before);
    EXPECT_EQ(games::read_game_folder_list(list).size(), full.size());
}

TEST(GameFolderList, a_link_in_its_place_is_not_read) {
    test::TempDir dir;
    // The target holds a valid line, so an empty result can only mean that the link was not
    // followed.
    test::write_file(dir.path() / "elsewhere.txt", folder_text("a") + "\n");
    if (!test::make_link(dir.path() / "elsewhere.txt", dir.path() / "game_folders.txt"))
        GTEST_SKIP() << "this system made no link";
    EXPECT_TRUE(games::read_game_folder_list(dir.path() / "game_folders.txt").empty());
}

}  // namespace
}  // namespace BraskLauncher
