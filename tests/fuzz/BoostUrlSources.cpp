// Boost.URL's compiled part, for fuzz targets built outside CMake.
#include <boost/url/src.hpp>
