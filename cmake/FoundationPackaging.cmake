# The pkg-config file and the Debian packages built by `cpack -G DEB`, one per install component:
#   libfoundation1      runtime: libfoundation.so.1 and the resource library it opens
#   libfoundation-dev   development: headers, libfoundation.so, the CMake package, foundation.pc
#   foundation-tools    tool: the `foundation` program
#   foundation-image-server  imageserver: the image-conversion plug-in and its format modules,
#                       apart so that the library itself needs no image codec
#   foundation-setup    setup: the dialog program of the distribution medium
#   python3-foundation  python: the Python module, for Debian's python3

# foundation.pc finds the prefix from its own directory (pkg-config's ${pcfiledir}), so that the
# files work wherever they are unpacked, as the CMake package does.
file(RELATIVE_PATH FOUNDATION_PC_PREFIX_FROM_PCFILEDIR
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" FOUNDATION_PC_PREFIX_FROM_PCFILEDIR
       "${FOUNDATION_PC_PREFIX_FROM_PCFILEDIR}")
# Static linking is not offered, but a private dependency still belongs in Libs.private.
set(FOUNDATION_PC_LIBS_PRIVATE "")
foreach(library IN LISTS CMAKE_DL_LIBS)
    string(APPEND FOUNDATION_PC_LIBS_PRIVATE " -l${library}")
endforeach()
string(STRIP "${FOUNDATION_PC_LIBS_PRIVATE}" FOUNDATION_PC_LIBS_PRIVATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/foundation.pc.in ${PROJECT_BINARY_DIR}/foundation.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/foundation.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
# The sparse library's own file, for builds without CMake (`pkg-config foundation-sparse`).
if(TARGET foundation_sparse)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/foundation-sparse.pc.in
                   ${PROJECT_BINARY_DIR}/foundation-sparse.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/foundation-sparse.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endif()

set(FOUNDATION_PACKAGE_MAINTAINER "foundation maintainers <foundation@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME foundation)
set(CPACK_PACKAGE_VENDOR "foundation maintainers")
set(CPACK_PACKAGE_CONTACT "${FOUNDATION_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET imageServer)
    list(APPEND CPACK_COMPONENTS_ALL imageserver)
endif()
if(TARGET movieServer)
    list(APPEND CPACK_COMPONENTS_ALL movieserver)
endif()
if(TARGET foundationTool)
    list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
if(TARGET setup)
    list(APPEND CPACK_COMPONENTS_ALL setup)
endif()
if(TARGET foundationPython)
    list(APPEND CPACK_COMPONENTS_ALL python)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' and the tool's dependencies come from what they link (dpkg-shlibdeps), the
# dependencies among the three packages from the component graph below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The tool links libfoundation.so.1, which no installed package provides yet: dpkg-shlibdeps finds
# it in the build tree and leaves the dependency on it to the component graph.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# libfoundation1 carries a shlibs file, so that packages built against it depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libfoundation${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libfoundation-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME foundation-tools)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_IMAGESERVER_PACKAGE_NAME foundation-image-server)
set(CPACK_DEBIAN_IMAGESERVER_PACKAGE_SECTION libs)
# The movie module, apart so that the library and the image plug-in need no video codec.
set(CPACK_DEBIAN_MOVIESERVER_PACKAGE_NAME foundation-movie-server)
set(CPACK_DEBIAN_MOVIESERVER_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_MOVIESERVER_DESCRIPTION "movie module of the foundation library
The module that the foundation library loads at run time to write and read
movie files through FFmpeg's libraries: H.264 in MP4, ProRes 422 and 4444 in
QuickTime, FFV1 in Matroska.")
set(CPACK_DEBIAN_SETUP_PACKAGE_NAME foundation-setup)
set(CPACK_DEBIAN_SETUP_PACKAGE_SECTION utils)
# The Python module serves the interpreter it was built for (Debian's python3 of this release),
# as the python3:Depends of Debian's own modules say; NumPy carries its arrays.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-foundation)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
if(TARGET foundationPython)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${FOUNDATION_PYTHON_NEXT_MINOR}), python3-numpy")
endif()
# SciPy for the sparse matrices' conversions, the movie module for foundation.movie.
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-scipy, foundation-movie-server")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python bindings of the foundation library
The module foundation for Python 3: IFF chunk files, images as NumPy arrays,
geometry with NumPy views, units and animation time, typed data values, the
settings store and sparse matrices to and from SciPy, over the shared
libraries.")

# The sparse-matrix library, apart because it links SuiteSparse (partly GPL, see docs/sparse.md).
if(TARGET foundation_sparse)
    list(APPEND CPACK_COMPONENTS_ALL sparse)
    set(CPACK_DEBIAN_SPARSE_PACKAGE_NAME libfoundation-sparse${PROJECT_VERSION_MAJOR})
    set(CPACK_DEBIAN_SPARSE_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_SPARSE_DESCRIPTION "sparse matrices and solvers of the foundation library
The shared library libfoundation_sparse: a sparse matrix class, sparse
Cholesky, LU and QR solvers over SuiteSparse and conjugate gradients over
Eigen, and Matrix Market files; and the module of the foundation tool's sparse
commands.")
    # CHOLMOD's supernodal factorisation spends its time in the BLAS: an optimised one makes it
    # about four times faster than the reference BLAS (docs/sparse.md).
    set(CPACK_DEBIAN_SPARSE_PACKAGE_RECOMMENDS "libopenblas0")
    # The tool opens that module at run time and only suggests the package (see below).
    set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS ${CPACK_DEBIAN_SPARSE_PACKAGE_NAME})
endif()

# What Debian asks of every package (lintian checks it in tools/packageTest.sh): a copyright file
# and a changelog in /usr/share/doc/<package>, manual pages for the programs on the search path,
# and the ldconfig trigger of the package with shared libraries in the linker's directories.
# Compressed files are made at configure time with gzip -9n (the most compression, no name or
# time stamp in them, so the packages are reproducible); editing a source reconfigures.
set(FOUNDATION_RELEASE_DATE "Mon, 14 Dec 2026 00:00:00 +0000"
    CACHE STRING "Date of the release in the Debian changelog")
set(FOUNDATION_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
find_program(FOUNDATION_GZIP gzip REQUIRED)
function(foundation_gzip source output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    execute_process(COMMAND ${FOUNDATION_GZIP} -9nc ${source} OUTPUT_FILE ${output}
                    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${FOUNDATION_DEBIAN_DIR}/copyright
               @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${FOUNDATION_DEBIAN_DIR}/changelog
               @ONLY)
foundation_gzip(${FOUNDATION_DEBIAN_DIR}/changelog ${FOUNDATION_DEBIAN_DIR}/changelog.Debian.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    install(FILES ${FOUNDATION_DEBIAN_DIR}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component})
    # The sparse library's copyright file is its own: it names the licences of what it links.
    if(NOT component STREQUAL "sparse")
        install(FILES ${FOUNDATION_DEBIAN_DIR}/copyright
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
                COMPONENT ${component})
    endif()
endforeach()
if(TARGET foundationTool)
    foundation_gzip(${PROJECT_SOURCE_DIR}/tools/foundation/foundation.1
                    ${FOUNDATION_DEBIAN_DIR}/foundation.1.gz)
    install(FILES ${FOUNDATION_DEBIAN_DIR}/foundation.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()
if(TARGET setup)
    foundation_gzip(${PROJECT_SOURCE_DIR}/setup/foundation-setup.1
                    ${FOUNDATION_DEBIAN_DIR}/foundation-setup.1.gz)
    install(FILES ${FOUNDATION_DEBIAN_DIR}/foundation-setup.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT setup)
endif()
# The trigger asks dpkg to run ldconfig once after all packages are in place. CPack would also
# write maintainer scripts that call ldconfig themselves, which the trigger replaces: scripts of
# our own that have nothing else to do stand in for them.
file(WRITE ${FOUNDATION_DEBIAN_DIR}/runtime/triggers "activate-noawait ldconfig\n")
foreach(script postinst postrm)
    file(WRITE ${FOUNDATION_DEBIAN_DIR}/runtime/${script}
         "#!/bin/sh\n# The ldconfig trigger refreshes the linker's cache.\nset -e\n")
    file(CHMOD ${FOUNDATION_DEBIAN_DIR}/runtime/${script} FILE_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
# Every package with shared libraries in the linker's directories (the library, and the
# sparse-matrix library where it is built) carries the trigger and the stand-in scripts. lintian
# flags the scripts as empty, which is what they mean to be: said so in the package.
function(foundation_ldconfig_trigger component)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    file(WRITE ${FOUNDATION_DEBIAN_DIR}/${component}/lintian-overrides
         "# CPack writes maintainer scripts that call ldconfig, which the ldconfig trigger replaces;\n"
         "# these stand in for them and have nothing to do.\n"
         "${package}: maintainer-script-empty [postinst]\n"
         "${package}: maintainer-script-empty [postrm]\n")
    install(FILES ${FOUNDATION_DEBIAN_DIR}/${component}/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${package} COMPONENT ${component})
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${FOUNDATION_DEBIAN_DIR}/runtime/triggers
        ${FOUNDATION_DEBIAN_DIR}/runtime/postinst ${FOUNDATION_DEBIAN_DIR}/runtime/postrm
        PARENT_SCOPE)
endfunction()
foundation_ldconfig_trigger(runtime)
if(TARGET foundation_sparse)
    foundation_ldconfig_trigger(sparse)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian descriptions: a synopsis line, then the long description. Each package has its own
# synopsis; CPack would put a common summary before it, so the project sets none.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "C++ base library: types, strings, geometry, IFF files
The shared library libfoundation and the resource library with its numbered
message texts: run-time types, copy-on-write strings, containers, arenas,
geometry, units and animation time, typed data values, change notification,
IFF chunk files, paths, settings and diagnostics.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "C++ base library: development files
The C++20 headers of the foundation library, the link to the shared library,
the CMake package (find_package(foundation 1.0)) and the pkg-config file
foundation.pc.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line tool of the foundation library
Lists, checks and extracts IFF chunk files, compares file-format version
numbers, converts units and animation times and reads and writes the
settings store, and reads, converts and resamples images.")
set(CPACK_DEBIAN_IMAGESERVER_DESCRIPTION "image-conversion plug-in of the foundation library
The plug-in that the foundation library loads at run time to read and write
images in formats other than its own IFF images: PNG, JPEG, TIFF, OpenEXR and
SGI, one format module each.")
set(CPACK_DEBIAN_SETUP_DESCRIPTION "dialog program of the distribution medium
Starts the installer, opens the read-me, the medium's folder and the
tutorials' index.")


include(CPack)

cpack_add_component(runtime DISPLAY_NAME "foundation library")
cpack_add_component(development DISPLAY_NAME "foundation development files" DEPENDS runtime)
cpack_add_component(imageserver DISPLAY_NAME "image-conversion plug-in" DEPENDS runtime)
cpack_add_component(movieserver DISPLAY_NAME "movie module" DEPENDS runtime)
# The tool's image commands go through the plug-in. Its sparse commands are a module of the sparse
# library's package, opened at run time: the tool only suggests that package (partly GPL through
# SuiteSparse, see docs/sparse.md) and says so when it is missing.
cpack_add_component(tool DISPLAY_NAME "foundation tool" DEPENDS runtime imageserver)
if(TARGET foundation_sparse)
    cpack_add_component(sparse DISPLAY_NAME "sparse-matrix library" DEPENDS runtime)
endif()
# The module reads images through the plug-in; its sparse part links the sparse library.
if(TARGET foundation_sparse)
    cpack_add_component(python DISPLAY_NAME "Python module" DEPENDS runtime imageserver sparse)
else()
    cpack_add_component(python DISPLAY_NAME "Python module" DEPENDS runtime imageserver)
endif()
# The dialog uses nothing of the library.
cpack_add_component(setup DISPLAY_NAME "setup dialog")
