#!/bin/sh
# Run inside the Debian 11 root by scripts/build-portable-preview: builds
# the portable preview's libraries from the Debian 12 sources in
# $top/src into $top/prefix, static, with the root's GCC 10 and CMake 3.18,
# each as close to Debian 12's own build as a static one can be (the same
# options where they touch results) and no more of it than the preview
# uses. One log per library in $top/logs.
#   sh build-deps.sh TOP JOBS
set -eu
top=$1 jobs=$2
prefix=$top/prefix
mkdir -p "$prefix" "$top/logs" "$top/build"
# Debian 12 builds its packages at -O2. Every file force-includes the
# header that keeps it off glibc's newer symbols (see there).
cflags="-O2 -include $top/glibc_floor.h"
cxxflags="-O2 -include $top/glibc_floor.h"
common="-DCMAKE_INSTALL_PREFIX=$prefix -DCMAKE_PREFIX_PATH=$prefix -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF"

build() {
  name=$1
  shift
  log=$top/logs/$name.log
  echo "build-portable-preview: building $name" >&2
  rm -rf "$top/build/$name"
  if ! { cmake -S "$top/src/$name" -B "$top/build/$name" $common "$@" &&
         make -C "$top/build/$name" -j"$jobs" &&
         make -C "$top/build/$name" install; } > "$log" 2>&1; then
    echo "build-portable-preview: building $name failed; the end of its log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

# zlib, under OpenEXR and Assimp: its own configure, the static library alone.
echo "build-portable-preview: building zlib" >&2
rm -rf "$top/build/zlib"
cp -a "$top/src/zlib" "$top/build/zlib"
(cd "$top/build/zlib" && CFLAGS="$cflags" ./configure --static --prefix="$prefix" --libdir="$prefix/lib" &&
  make -j"$jobs" libz.a && make install) > "$top/logs/zlib.log" 2>&1 ||
  { echo "build-portable-preview: building zlib failed:" >&2; tail -n 30 "$top/logs/zlib.log" >&2; exit 1; }

# minizip, which Debian's Assimp links for its zip reading: its four
# sources, as its Makefile.am lists them (its autotools are not in the root).
echo "build-portable-preview: building minizip" >&2
rm -rf "$top/build/minizip"
mkdir -p "$top/build/minizip" "$prefix/include/minizip"
(cd "$top/build/minizip" &&
  for source in ioapi mztools unzip zip; do gcc $cflags -I"$prefix/include" -c "$top/src/minizip/$source.c"; done &&
  ar rcs "$prefix/lib/libminizip.a" ioapi.o mztools.o unzip.o zip.o &&
  cd "$top/src/minizip" && cp crypt.h ioapi.h mztools.h unzip.h zip.h "$prefix/include/minizip/") \
  > "$top/logs/minizip.log" 2>&1 ||
  { echo "build-portable-preview: building minizip failed:" >&2; tail -n 30 "$top/logs/minizip.log" >&2; exit 1; }

build imath -DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" \
  -DPYTHON=OFF -DIMATH_INSTALL_PKG_CONFIG=OFF
build openexr -DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" \
  -DOPENEXR_BUILD_TOOLS=OFF -DOPENEXR_INSTALL_EXAMPLES=OFF -DOPENEXR_INSTALL_TOOLS=OFF \
  -DOPENEXR_INSTALL_PKG_CONFIG=OFF -DOPENEXR_FORCE_INTERNAL_IMATH=OFF -DOPENEXR_ENABLE_THREADING=ON \
  "-DZLIB_ROOT=$prefix" -DDOCS=OFF
# Draco decodes the glTF meshes that KHR_draco_mesh_compression packs, as
# Debian's Assimp does with it; the transcoder (glTF writing) is not needed.
build draco -DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags -fvisibility-inlines-hidden" \
  -DDRACO_TESTS=OFF -DDRACO_TRANSCODER_SUPPORTED=OFF
# Assimp: the preview's four formats (OBJ, PLY, glTF 2.0, FBX) and no
# writer; Debian's stb and utf8cpp headers, as Debian's build (its source
# package has them removed); Draco on, as Debian defines it.
build assimp -DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$cflags" \
  "-DCMAKE_CXX_FLAGS=$cxxflags -DASSIMP_ENABLE_DRACO=1 -I$top/headers/include -I$top/headers/include/utf8cpp" \
  -DASSIMP_BUILD_ALL_IMPORTERS_BY_DEFAULT=OFF -DASSIMP_BUILD_OBJ_IMPORTER=ON -DASSIMP_BUILD_PLY_IMPORTER=ON \
  -DASSIMP_BUILD_GLTF_IMPORTER=ON -DASSIMP_BUILD_FBX_IMPORTER=ON -DASSIMP_NO_EXPORT=ON \
  -DASSIMP_BUILD_ASSIMP_TOOLS=OFF -DASSIMP_BUILD_SAMPLES=OFF -DASSIMP_BUILD_TESTS=OFF -DASSIMP_BUILD_ZLIB=OFF \
  -DASSIMP_WARNINGS_AS_ERRORS=OFF -DASSIMP_INSTALL_PDB=OFF -DASSIMP_DOUBLE_PRECISION=OFF \
  "-DZLIB_ROOT=$prefix" -DUNZIP_FOUND=TRUE "-DUNZIP_INCLUDE_DIRS=$prefix/include/minizip" \
  "-DUNZIP_LIBRARIES=$prefix/lib/libminizip.a" "-Ddraco_DIR=$prefix/lib/cmake/draco" -DCMAKE_DEBUG_POSTFIX=
# Embree: triangles alone, through rtcIntersect1, with every ISA Debian's
# build dispatches to (the hit a ray finds is computed by the best one the
# processor has); its own tasking in place of oneTBB's.
# Its +dfsg tarball leaves out the generated readme.pdf, which its install
# step still copies.
[ -e "$top/src/embree/readme.pdf" ] || : > "$top/src/embree/readme.pdf"
# It sets its own flags for a build type and drops CMAKE_CXX_FLAGS unless
# told otherwise: those are the header alone here.
build embree -DCMAKE_BUILD_TYPE=Release -DEMBREE_IGNORE_CMAKE_CXX_FLAGS=OFF \
  "-DCMAKE_CXX_FLAGS=-include $top/glibc_floor.h" \
  -DEMBREE_STATIC_LIB=ON -DEMBREE_TASKING_SYSTEM=INTERNAL -DEMBREE_ISPC_SUPPORT=OFF -DEMBREE_TUTORIALS=OFF \
  -DEMBREE_MAX_ISA=NONE -DEMBREE_ISA_SSE2=ON -DEMBREE_ISA_SSE42=ON -DEMBREE_ISA_AVX=ON -DEMBREE_ISA_AVX2=ON \
  -DEMBREE_ISA_AVX512=ON -DEMBREE_GEOMETRY_CURVE=OFF -DEMBREE_GEOMETRY_GRID=OFF -DEMBREE_GEOMETRY_INSTANCE=OFF \
  -DEMBREE_GEOMETRY_POINT=OFF -DEMBREE_GEOMETRY_QUAD=OFF -DEMBREE_GEOMETRY_SUBDIVISION=OFF \
  -DEMBREE_GEOMETRY_USER=OFF -DEMBREE_RAY_PACKETS=OFF -DEMBREE_ZIP_MODE=OFF
