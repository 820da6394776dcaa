#pragma once
// How an argument's JSON value fails the type a parameter wants: "invalid type: <found>, expected
// <wanted>" when the JSON type is wrong, "invalid value: <found>, expected <wanted>" when the type
// is right but the value is out of range.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessavane::bridge {

// What a value is, for the page's developer: `string "abc"`, `integer `-1``, `sequence`, ...
std::string describe_json_value(const nlohmann::json& value);

std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

}  // namespace tessavane::bridge
