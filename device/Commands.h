#pragma once

#include <CLI/CLI.hpp>

#include <string>

// Each command group of moodmere-device adds its subcommands to the program here, in a file of its
// own, and is listed once in main.cpp. Actions run after parsing, with the device directory set.
void addSettingsCommands(CLI::App& app);
void addDefaultsCommands(CLI::App& app);
void addHealthCommands(CLI::App& app);
void addNotificationsCommands(CLI::App& app);

// Ends the program with a message on standard error and a non-zero status.
[[noreturn]] void fail(const std::string& message, int status = 1);
