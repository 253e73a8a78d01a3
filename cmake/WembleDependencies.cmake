# Every third-party library is found here once, as an imported target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(PLIST   REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(FFMPEG  REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)
# FFmpeg's device inputs (cameras, sound input): headers only. AVFoundation loads the
# library when a camera or sound input first opens (registerDeviceInputs): linked, it
# would bring some seventy libraries into every process.
pkg_check_modules(AVDEVICE REQUIRED libavdevice)
pkg_check_modules(CAIRO   REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO   REQUIRED IMPORTED_TARGET pangocairo fontconfig)
pkg_check_modules(SDL2    REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(XCB     REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(HEIF    REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(EXIV2   REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CURL    REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ICU     REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
# The print system (libcups2-dev has no pkg-config file).
find_package(Cups REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc video photo imgcodecs videoio)

if(WEMBLE_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
endif()
if(WEMBLE_BUILD_BENCH)
  find_package(benchmark QUIET)
endif()
