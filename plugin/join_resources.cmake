# Joins the resource script parts (PARTS, files separated by "|") into
# OUTPUT.
string(REPLACE "|" ";" PARTS "${PARTS}")
file(WRITE ${OUTPUT} "")
foreach(part ${PARTS})
  file(READ ${part} text)
  file(APPEND ${OUTPUT} "${text}\n")
endforeach()
