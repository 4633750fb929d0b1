// The program side of the tray's quick note: the note operations behind the quick page's commands.
// Notes are read and changed only through the shared host's /api (NoteHost), acting as the user;
// the recent list walks the cortex folder and the context reads its notes preferences, both
// read-only. Saves carry the digest of the text the tray last read or wrote for that note, so a
// note changed on disk meanwhile is reported, never overwritten.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/client/error.h"
#include "mcp/json_reader.h"

namespace qv::tray {

// The engine's note operations the quick note uses.
class NoteHost {
 public:
  virtual ~NoteHost() = default;
  // The note's whole text; none when the host does not know the note.
  virtual client::Result<std::optional<std::string>> read(std::string_view path) = 0;
  // Saves the whole text; with a base (the SHA-256 of the text the edit started from, or
  // host::kNoNote when it started from no note) the host refuses a note whose text on disk is
  // another.
  virtual client::Result<void> save(std::string_view path, std::string_view content, std::optional<std::string> base) = 0;
  // Creates a note named after the title; the host's path of it.
  virtual client::Result<std::string> create(std::string_view dir, std::string_view title, std::string_view body) = 0;
};

// The digests of the texts the tray last read or wrote, by cortex and note path. Shared by the
// commands; safe from any thread.
class SeenTexts {
 public:
  std::optional<std::string> get(std::string_view cortex, std::string_view path) const;
  void put(std::string_view cortex, std::string_view path, std::string_view text);
  void forget(std::string_view cortex, std::string_view path);

 private:
  static std::string key(std::string_view cortex, std::string_view path);
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> digests_;
};

// One note operation's cortex, host and memory of texts.
struct NoteScope {
  NoteHost& host;
  SeenTexts& seen;
  std::string cortex;
};

// The cortex the desktop application has open (settings.json's `cortex` text, unchanged, read
// as the application reads it, so that a file it would ignore names no cortex here either), else
// the default cortex; or the core error's text.
std::expected<std::filesystem::path, std::string> current_cortex(const std::optional<std::filesystem::path>& config);

// The cortex joined with a note path of plain names ending in ".md" (repeated separators and
// "." components dropped; no root, drive, leading "." component or ".." anywhere); else
// "<path> isn't a note in the cortex".
std::expected<std::filesystem::path, std::string> check_note(const std::filesystem::path& cortex, std::string_view path);

// The text of an append: `current` and `entry` without trailing white space, joined by one line
// feed after a list line ("- ", "* ", "+ ") and by an empty line otherwise, ending in a line feed.
std::string compose_append(std::string_view current, std::string_view entry);

// The note's text or none. Errors: "Couldn't read <path>: <error>".
std::expected<std::optional<std::string>, std::string> read_note(const NoteScope& scope, std::string_view path);
// Saves the text based on `base`, the digest of the text the page last read or wrote (else of the
// text the tray last read or wrote for it): the host refuses it when the note changed on disk
// since. Text whose digest is the base is not saved at all. Errors: "Couldn't save <path>:
// <error>".
std::expected<void, std::string> write_note(const NoteScope& scope, std::string_view path, std::string_view text,
                                            std::optional<std::string> base = std::nullopt);
// Appends an entry to the note, creating it from `new_note` when missing; a note changed (or
// created) between the read and the save is read again and the append tried once more. Errors:
// "Couldn't save to <path>: <error>".
std::expected<void, std::string> append_note(const NoteScope& scope, std::string_view path, std::string_view new_note,
                                             std::string_view entry);
// Creates a note titled after the trimmed title ("Untitled" when blank). Errors: "Couldn't create
// the note: <error>".
std::expected<std::string, std::string> create_note(const NoteScope& scope, std::string_view dir,
                                                    std::string_view title, std::string_view text);

struct QuickItem {
  std::string path;  // relative to the cortex, "/" separated; UTF-8, U+FFFD for bytes that are not
  std::string title;  // the file name without ".md", the same way
  std::uint64_t modified = 0;  // ms since 1970
  bool operator==(const QuickItem&) const = default;
};
json::Value to_json(const std::vector<QuickItem>& items);

// The newest `limit` notes below `dir` ("" for the whole cortex), skipping dot entries and the
// managed folders memory, decisions and facts at the cortex's top; links are never followed.
// Errors: "<dir>/x.md isn't a note in the cortex".
std::expected<std::vector<QuickItem>, std::string> list_notes(const std::filesystem::path& cortex, std::string_view dir,
                                                              std::uint64_t limit);

// {cortex, notes}: the cortex path and its .quillvane/notes.json as JSON (null when unusable).
json::Value quick_context(const std::filesystem::path& cortex);

}  // namespace qv::tray
