// Boost.URL's compiled part, compiled into the fuzz targets with clang++ and their sanitizers.
#include <boost/url/src.hpp>
