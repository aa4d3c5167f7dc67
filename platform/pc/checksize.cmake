# Fails the build when FILE is not exactly SIZE bytes long (boot code has the room of its sector, no more).
file(SIZE ${FILE} actual)
if(NOT actual EQUAL SIZE)
  file(REMOVE ${FILE})
  message(FATAL_ERROR "${FILE} is ${actual} bytes, not ${SIZE}")
endif()
