// Boost.JSON compiled once for the tests that read JSON files or replies as values
// (`#include <boost/json.hpp>` and link test_json). The service itself never uses it: its
// decoder must give texts of its own.
#include <boost/json/src.hpp>
