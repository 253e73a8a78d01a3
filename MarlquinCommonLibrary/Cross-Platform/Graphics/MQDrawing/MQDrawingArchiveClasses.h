#pragma once
// The classes a drawing archive may hold, by name, with their factories.

#include <Foundation/NSKeyedArchiver.h>

#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, NSKeyedArchiver::Factory>>& mqDrawingArchiveClasses();
