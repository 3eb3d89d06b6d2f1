#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/NativeHandle.h"

namespace BraskLauncher::platform {

template <class T>
using SysResult = std::expected<T, std::error_code>;

enum class FileMode {
    Regular,     // readable by everyone, written by the owner
    Executable,  // the same, and executable
    Private,     // readable and written by the owner only
};

enum class Durability {
    Cached,   // a killed process leaves the old or the new file; a power cut may lose the new one
    Flushed,  // the data reaches the disk before the rename: a power cut leaves old or new too
};

// A file opened for reading, by handle: it stays the same file whatever happens to its name.
class InputFile {
  public:
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile();

    // Reads up to `buffer.size()` bytes at the current position; 0 at the end.
    SysResult<size_t> read(std::span<char> buffer);
    // Reads up to `buffer.size()` bytes from `offset` on; 0 at the end. The position `read`
    // uses may move (on Windows it does).
    SysResult<size_t> read_at(uint64_t offset, std::span<char> buffer) const;
    std::error_code rewind();
    SysResult<uint64_t> size() const;

  private:
    friend class Folder;
    friend class StagedFile;
    explicit InputFile(NativeHandle file) : m_handle(file) {}
    NativeHandle m_handle;
};

// A file written under a temporary name in its folder and given its real name only by `commit`,
// so the real name holds either the old file or the complete new one, never a cut one. An
// uncommitted file is removed when the object goes.
class StagedFile {
  public:
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    std::error_code write(std::string_view bytes);
    // Bytes in the file: those it was continued after, and those written since.
    uint64_t written() const { return m_written; }
    // Starts writing the bytes written so far to the disk and returns at once, so that a later
    // `flush` finds little left to wait for (where the system has no such call, `flush` does it
    // all).
    void start_write_back();
    // Returns once every byte written has reached the disk.
    std::error_code flush();
    // Renames the file over its real name (a link there is replaced, never followed).
    std::error_code commit(Durability durability);
    // After `commit`: flushes the folder that holds the real name, so that the rename survives a
    // power cut too. Files committed together need one flush of each of their folders, after the
    // last rename.
    std::error_code flush_folder() const;
    // As `commit`, and keeps the committed file open for reading from its first byte.
    SysResult<InputFile> commit_and_reopen(Durability durability);

  private:
    friend class Folder;
    StagedFile(NativeHandle folder, NativeHandle target, std::string temp_name,
               std::string final_name, NativeHandle file)
        : m_folder(folder),
          m_target(target),
          m_temp(std::move(temp_name)),
          m_final(std::move(final_name)),
          m_handle(file) {}
    std::error_code finish(Durability durability);

    NativeHandle m_folder;  // owned: where the temporary name is
    NativeHandle m_target;  // owned: where the real name will be
    std::string m_temp;
    std::string m_final;
    NativeHandle m_handle;
    uint64_t m_written = 0;
    bool m_committed = false;
    bool m_keep = false;  // an uncommitted file stays under its temporary name
};

enum class EntryKind { Missing, File, Folder, Link, Other };

struct EntryInfo {
    EntryKind kind = EntryKind::Missing;
    uint64_t size = 0;
    uint32_t link_count = 0;
};

class Folder;

// Which file or folder a handle is, whatever its names.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Who else may share a folder without being able to change what it holds.
enum class Sharing {
    Private,  // nobody: the current user's, written by nobody else
    Sticky,   // others may add entries of their own, never rename or delete ours (like /tmp)
};

struct StageOptions {
    // A fixed temporary name; whatever stood there before is removed, never written through.
    std::string_view temp_name;
    // Where the temporary file is kept until the commit (on the same file system), so that a
    // process killed before it leaves nothing behind in the file's own folder.
    const Folder* staging = nullptr;
    // With `temp_name`: the file already there is continued after its first `resume_at` bytes
    // instead of being replaced (what follows them is cut off). It must be a regular file with
    // no other name and at least that long.
    std::optional<uint64_t> resume_at;
    // With `temp_name`: a file dropped uncommitted stays under that name, to be continued.
    bool keep_uncommitted = false;
};

// A folder opened once and then used by handle. Names inside it are relative ("/" and "\" both
// separate folders) and are resolved without following any link: nothing inside the folder can
// send a write, a delete or an open outside it. Only the folder's own path, given to `open`, is
// taken as it is.
class Folder {
  public:
    // Opens an existing folder (links on its own path are followed: the caller chose it).
    static SysResult<Folder> open(const std::filesystem::path& path);
    // The same, creating it with its missing parents first.
    static SysResult<Folder> create(const std::filesystem::path& path);

    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    ~Folder();

    const std::filesystem::path& path() const { return m_path; }

    // The sub-folder at `relative`, created when missing. A link, a file or anything else that
    // stands in the place of one of its folders is removed and replaced with a real folder.
    SysResult<Folder> make_folders(std::string_view relative) const;
    // An existing sub-folder, reached without following links (ELOOP when a link is in the way).
    SysResult<Folder> open_folder(std::string_view relative) const;

    // A new file that will take the name `name` (one component: a "/" or "\\" in it is refused,
    // never read as a folder) in this folder when committed. Until then it has a fresh random
    // name (or the fixed one), here or in the staging folder.
    SysResult<StagedFile> stage_file(std::string_view name, FileMode mode,
                                     StageOptions options = {}) const;
    // Opens a regular file for reading; a link is refused (ELOOP).
    SysResult<InputFile> open_file(std::string_view name) const;
    // What stands at a name of this folder, without following a link.
    EntryInfo entry(std::string_view name) const;
    // Removes a file or a link (never what it points to); a folder is left alone.
    std::error_code remove_file(std::string_view name) const;
    // Removes an empty sub-folder (not a link).
    std::error_code remove_folder(std::string_view name) const;
    // Removes what stands at a name with everything below it: a link goes as a link, never
    // followed, and read-only entries go too, whatever their depth (the walk keeps only a few
    // folders open at a time). Nothing there is success.
    std::error_code remove_tree(std::string_view name) const;
    // Lets the owner change this folder's entries, where a folder's own rights guard them.
    std::error_code open_to_owner() const;
    // The same for a sub-folder that may not even be opened as it is (a link is refused).
    std::error_code open_sub_folder_to_owner(std::string_view name) const;
    // The folder that holds this one, opened again; the caller checks that it is the one it
    // expects (by `identity`), since the folder may have been moved meanwhile.
    SysResult<Folder> open_parent() const;
    SysResult<FileIdentity> identity() const;
    // False when another account owns this folder or may change what it holds beyond what
    // `sharing` allows (with Sticky, the system administrator may own it too). On Windows, where
    // access lists decide and a user's folders are private by default, always true.
    bool others_cannot_change(Sharing sharing) const;
    // Renames an entry of this folder to a name in another (or the same) folder, replacing a file
    // or link there.
    std::error_code move_to(std::string_view name, const Folder& target,
                            std::string_view target_name) const;
    // Adds the owner's execute bit to a regular file of this folder that has no other name
    // (a file with hard links elsewhere could be outside the folder, so it is not changed).
    std::error_code make_owner_executable(std::string_view name) const;

    // Bytes that may still be written on this folder's file system.
    SysResult<uint64_t> free_space() const;

    // The names in this folder (not recursive), without "." and "..".
    SysResult<std::vector<std::string>> list() const;

  private:
    Folder(NativeHandle folder, std::filesystem::path path)
        : m_handle(folder), m_path(std::move(path)) {}
    NativeHandle m_handle;
    std::filesystem::path m_path;
};

// The whole content of a file, when it holds at most `limit` bytes (EFBIG otherwise).
SysResult<std::string> read_whole(InputFile& file, uint64_t limit);

// remove_tree for a path: its parent folder is taken as given, the rest is walked by handle.
std::error_code remove_tree(const std::filesystem::path& path);

// Splits a relative name at "/" and "\" into its pieces, dropping empty ones and ".".
std::vector<std::string_view> split_relative(std::string_view relative);

// A relative name as its folder ("/"-separated, empty for none) and its last piece (empty for a
// name without pieces).
// Whether a name is one piece: no "/" or "\\" in it, and neither empty, "." nor "..".
bool is_single_piece(std::string_view name);

struct RelativeName {
    std::string folder;
    std::string last;
};
RelativeName split_last(std::string_view relative);

}  // namespace BraskLauncher::platform
