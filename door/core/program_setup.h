// Setting up a program directory from the sample configuration
// (`konverso --init DIR`): the samples are copied into DIR, and in
// KONVERSO.CFG and CHATSTAT.CFG every relative name becomes an absolute one
// inside DIR, so the door works from whatever directory the BBS starts it
// in, and tallier from wherever cron runs it.
#pragma once

#include <string>

namespace door {

// Where the samples are for the program at `exe_dir` (with its trailing
// separator): share/konverso beside its bin directory, as installed, or
// share/konverso in the build folder. Empty when neither exists.
std::string FindSampleDir(const std::string& exe_dir);

// Copies every file under `sample_dir` into `target_dir` (made when
// missing) with the names made absolute. Nothing is written when any of the
// files exists in `target_dir` already or a name would grow past its
// column's room; such problems throw platform::ProgramEnd with exit code 1
// and a line that says what to do. Each file appears whole or not at all.
// With `owner` (a user's name), the directory and everything written
// become that user's (root only; another user may only name itself), so
// that the BBS's user can write the door's files: checked before anything
// is written, like the rest. With `language` ("de", "en"), the samples'
// texts/LANGUAGE.lng is also written as TEXTS.LNG, the language file that
// layouter and tallier look for, and RADU.INI (when the samples have one)
// names it in [texts] file for the door. Returns the
// absolute target directory with its trailing separator.
std::string InitProgramDir(const std::string& sample_dir, const std::string& target_dir,
                           const std::string& owner = {}, const std::string& language = {});

// The settings file text with the values of `keys` made absolute under
// `dir` (which ends with '/'); the key column and the value column stay
// where they are. Sets *too_long to the first key whose value would pass
// its maximum.
std::string AbsoluteNames(const std::string& text, const std::string& dir, const char* const* keys,
                          size_t max, std::string* too_long);

}  // namespace door
