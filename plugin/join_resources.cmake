# Joins the resource script parts (PARTS, a list of files) into OUTPUT.
file(WRITE ${OUTPUT} "")
foreach(part ${PARTS})
  file(READ ${part} text)
  file(APPEND ${OUTPUT} "${text}\n")
endforeach()
