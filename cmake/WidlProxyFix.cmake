# Repairs a widl 7.0 fault in -Oif proxy code: an [out] parameter that returns a
# string through a string typedef (LPWSTR*, LPOLESTR*) names the string's own
# type description instead of the "FC_RP [allocated_on_stack] [pointer_deref]"
# one written just before it, so the proxy never stores the string it receives
# and the caller gets NULL. The wire format is the same either way; only where
# the proxy and stub keep the pointer changes.
#   cmake -DFILE=<x_p.c> -P WidlProxyFix.cmake
file(READ "${FILE}" code)

# Each "(T *)" reference-to-pointer description followed at +4 by its "(T)".
string(REGEX MATCHALL
  "/\\* [0-9]+ \\([A-Za-z_]+ \\*\\) \\*/\n[ ]+0x11, 0x14,[\t ]+/\\* FC_RP \\[allocated_on_stack\\] \\[pointer_deref\\] \\*/\n[ ]+NdrFcShort\\(0x2\\),[\t ]+/\\* Offset= 2 \\([0-9]+\\) \\*/"
  outer "${code}")
set(fixed 0)
foreach(description IN LISTS outer)
  string(REGEX REPLACE "^/\\* ([0-9]+) .*Offset= 2 \\(([0-9]+)\\).*$" "\\1;\\2" pair "${description}")
  list(GET pair 0 refOffset)
  list(GET pair 1 stringOffset)
  math(EXPR refHex "${refOffset}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR stringHex "${stringOffset}" OUTPUT_FORMAT HEXADECIMAL)
  # Output parameters whose type is that "(T)".
  string(REGEX MATCHALL
    "/\\* flags: [^*]*out, srv size=8 \\*/\n[^\n]*stack offset = [0-9]+ \\*/\n[ ]+NdrFcShort\\(${stringHex}\\),[\t ]+/\\* type offset = ${stringOffset} \\*/"
    uses "${code}")
  list(REMOVE_DUPLICATES uses)
  foreach(use IN LISTS uses)
    string(REPLACE "NdrFcShort(${stringHex})," "NdrFcShort(${refHex})," repaired "${use}")
    string(REPLACE "type offset = ${stringOffset} */" "type offset = ${refOffset} */" repaired "${repaired}")
    string(REPLACE "${use}" "${repaired}" code "${code}")
    math(EXPR fixed "${fixed} + 1")
  endforeach()
endforeach()
file(WRITE "${FILE}" "${code}")
message(STATUS "WidlProxyFix: ${fixed} string output parameter(s) repaired in ${FILE}")
