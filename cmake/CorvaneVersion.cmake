# The version text of the window's title and of the Windows package's name: the major number, ".",
# then the minor and build numbers written together; the revision is not shown. 3.4.0.0 gives
# "3.40", 3.4.12.0 "3.412".
function(corvane_version_text out_var major minor build)
    set(${out_var} "${major}.${minor}${build}" PARENT_SCOPE)
endfunction()
