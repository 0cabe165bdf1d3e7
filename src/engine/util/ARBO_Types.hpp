#pragma once
// Shared value types of the engine.
#include <cstdint>
#include <vector>

// One coded instance: a value code per attribute in file column order, the class code last.
using Instance = std::vector<std::uint32_t>;
// A sequence of instances. Subsets handed out by the data set are copies the caller owns.
using DataRows = std::vector<Instance>;
// Number of distinct values per attribute, in instance order; the last entry is the class count
// for a full scope.
using AttributeScope = std::vector<std::int32_t>;

// Kind of an attribute column; every attribute is categorical, so only kind 0 is used.
enum attributeType : std::int32_t { categorical = 0 };
