# cmake -DIN=FILE -DOUT=FILE -DFROM=TEXT -DTO=TEXT -P replace_in_file.cmake
# Copies IN to OUT with every FROM replaced by TO, bytes otherwise unchanged.
file(READ ${IN} text)
string(REPLACE "${FROM}" "${TO}" text "${text}")
file(WRITE ${OUT} "${text}")
