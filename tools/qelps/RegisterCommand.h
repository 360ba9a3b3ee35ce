#pragma once
// qelps register, unregister and classes: the library's classes in the registry store.

#include <functional>

#include <CLI/CLI.hpp>

namespace qelps::tool {

// Adds the three subcommands to app. After parsing, the answer runs the one given (returning
// the exit code), or is empty when none of them was.
std::function<std::function<int()>()> AddRegistryCommands(CLI::App& app);

}  // namespace qelps::tool
