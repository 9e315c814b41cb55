// A refusal as the client sees it: a status, one word and a plain sentence,
// never a detail of the hub's own workings.
#pragma once

#include <string>

namespace tellavo::hub {

struct ApiError {
  int status = 400;
  std::string error;    // one word a program can test
  std::string message;  // plain English for the person reading a log
};

}  // namespace tellavo::hub
