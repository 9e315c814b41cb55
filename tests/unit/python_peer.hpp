// Python's json and csv modules as the real peers of the game's JSON text and
// session log: a test hands Python a file and reads back what it printed.
#pragma once

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "temp_files.hpp"

namespace test_support {

// Runs the Python `body` with `path` bound to the file's name and returns what
// it printed, without the final newline. Throws when Python fails.
inline std::string run_python_on(const std::filesystem::path& file, const std::string& body) {
  TempDir dir;
  const std::filesystem::path script = dir / "query.py";
  std::ofstream(script) << "import csv, json, sys\npath = sys.argv[1]\n" << body << "\n";
  const std::string command = std::string("PYTHONIOENCODING=utf-8 '") + TELLAVO_PYTHON + "' '" + script.string() + "' '" +
                              file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("python3 could not start");
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  if (pclose(pipe) != 0) throw std::runtime_error("python3 failed: " + output);
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// Parses `json_text` with Python's json module as `v` (the raw bytes as `raw`)
// and prints `expression`, e.g. "[v['menuVisible'], len(v['contentBlocks'])]".
inline std::string python_json(const std::string& json_text, const std::string& expression) {
  TempDir dir;
  const std::filesystem::path file = dir / "value.json";
  std::ofstream(file, std::ios::binary) << json_text;
  return run_python_on(file, "raw = open(path, 'rb').read()\nv = json.loads(raw)\nprint(" + expression + ")");
}

}  // namespace test_support
