// A new file or link beside a target gets a passing name of random letters;
// when every name tried there was taken, the tools say so, naming the folder.
#pragma once
#include <cerrno>
#include <string_view>

// The error number for it: not EEXIST, which the tools read as their
// target being there.  No call on files gives it.
inline constexpr int err_names_taken = ENOTUNIQ;

// Keeps the folder of the passing names (its path with its slash at the
// end, or empty for the current one) for the message; returns
// err_names_taken, for errno.
int names_taken_in(const char *dir);

// When errno is err_names_taken: prefix, "every temporary name tried in '",
// the folder ("./" for the current one), "' was taken" and "\n", in one
// write, and true; else nothing and false.
[[nodiscard]] bool report_names_taken(std::string_view prefix);
