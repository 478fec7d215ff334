# cmake -DSRC=<web/attendee> -DOUT=<served folder> -DMODULES=<a;b.js;...> -P build-attendee.cmake
# Writes OUT afresh: assets/<name>.<hash>.<ext> for the style sheet and every module (imports
# rewritten to the hashed names), and index.html pointing at them.
foreach(var SRC OUT MODULES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build-attendee.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/assets")

function(hashed_name file content out)
  string(SHA256 digest "${content}")
  string(SUBSTRING "${digest}" 0 10 digest)
  string(REGEX REPLACE "\\.([a-z]+)$" ".${digest}.\\1" name "${file}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

set(done "")
foreach(module IN LISTS MODULES)
  file(READ "${SRC}/${module}" text)
  foreach(prior IN LISTS done)
    string(REPLACE "'./${prior}'" "'./${hashed_${prior}}'" text "${text}")
  endforeach()
  if(text MATCHES "from '\\./([a-z]+\\.js)'")
    # An import the loop above did not rewrite names a module not built yet.
    string(REGEX MATCHALL "from '\\./[a-z]+\\.js'" left "${text}")
    message(FATAL_ERROR "${module} imports a module not listed before it: ${left}")
  endif()
  hashed_name("${module}" "${text}" name)
  set(hashed_${module} "${name}")
  file(WRITE "${OUT}/assets/${name}" "${text}")
  list(APPEND done "${module}")
endforeach()

file(READ "${SRC}/app.css" css)
hashed_name("app.css" "${css}" css_name)
file(WRITE "${OUT}/assets/${css_name}" "${css}")

file(READ "${SRC}/index.html" index)
string(REPLACE "href=\"app.css\"" "href=\"/assets/${css_name}\"" index "${index}")
string(REPLACE "src=\"app.js\"" "src=\"/assets/${hashed_app.js}\"" index "${index}")
# Preload the whole module graph so a phone fetches it in one round trip.
set(preloads "")
foreach(module IN LISTS MODULES)
  if(NOT module STREQUAL "app.js")
    string(APPEND preloads "<link rel=\"modulepreload\" href=\"/assets/${hashed_${module}}\">")
  endif()
endforeach()
string(REPLACE "<!--modulepreload-->" "${preloads}" index "${index}")
file(WRITE "${OUT}/index.html" "${index}")
