# Finds pocketfft's C++ header, pocketfft_hdronly.h.
#
# Debian installs it with gemmi-dev under include/gemmi/third_party/. Point
# POCKETFFT_INCLUDE_DIR at another copy's folder to use that one instead.
#
# Defines PocketFFT_FOUND and the imported target PocketFFT::PocketFFT.
find_path(POCKETFFT_INCLUDE_DIR
  NAMES pocketfft_hdronly.h
  PATH_SUFFIXES gemmi/third_party pocketfft
  DOC "Folder holding pocketfft_hdronly.h")

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(PocketFFT
  REQUIRED_VARS POCKETFFT_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "install Debian's gemmi-dev or set POCKETFFT_INCLUDE_DIR")

if(PocketFFT_FOUND AND NOT TARGET PocketFFT::PocketFFT)
  add_library(PocketFFT::PocketFFT INTERFACE IMPORTED)
  set_target_properties(PocketFFT::PocketFFT PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${POCKETFFT_INCLUDE_DIR}")
endif()
mark_as_advanced(POCKETFFT_INCLUDE_DIR)
