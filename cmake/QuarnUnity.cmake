# Sources that compile on their own in a unity build: their file-local names (anonymous namespaces, statics,
# namespace-scope using-declarations) clash with another member of the batch they would fall in, or a batch
# would link more into a program than the program uses (an archive hands out whole batches: a member's
# references and global objects come along with it). Renaming is the better mend for a clash; this list
# keeps the rest building in the meantime.
# Paths are relative to the project root.
set(QUARN_UNITY_ALONE
    # kNone and mainLightOf beside the render-graph sources' own.
    engine/renderer/pipeline/forward/ReflectionProbeBatchedQueue.cpp
    # atLeastOne overloads, rotl, releaseBuffer, the spine cache's strides.
    engine/3d/primitive/Cylinder.cpp
    engine/3d/primitive/Sphere.cpp
    engine/3d/assets/Skeleton.cpp
    engine/2d/renderer/UIMeshBuffer.cpp
    engine/editor-support/spine/SkeletonCacheAnimation.cpp
    # The core module's math classes: the kit's test module registers a Vec3 of its own, and its program
    # takes other members of the core module's batch.
    engine/bindings/auto/jsb_quarn_auto_math.cpp
    # Test helpers in two file-local blocks (the spine pose test's); the other test sources keep their helpers
    # in a scope of their own inside their anonymous namespace.
    tests/host/spine/spine_pose_test.cpp
    bench/renderer/pipeline/model_bench.cpp
    bench/host/metal/record_bench.cpp
    bench/host/metal/kernel_bench.cpp
)
# Targets compiled file by file: every source of the Metal back end keeps the same file-local names (its kFile
# log tag); the application library's sources refer to one another (the application to the engine loop, the
# loop to the script event dispatcher, whose global listeners would come into every program that takes the
# application manager from the archive).
set(QUARN_UNITY_OFF_TARGETS quarn_gfx_metal quarn_application)

# A source's properties belong to the directory whose targets list it; the list is set in all of them.
function(quarn_apply_unity_alone)
  foreach(target ${QUARN_UNITY_OFF_TARGETS})
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
  if(NOT QUARN_UNITY_ALONE)
    return()
  endif()
  _quarn_directories_below(dirs ${PROJECT_SOURCE_DIR})
  list(TRANSFORM QUARN_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE paths)
  foreach(path ${paths})
    if(NOT EXISTS ${path})
      message(WARNING "QUARN_UNITY_ALONE names ${path}, which does not exist (moved or renamed?)")
    endif()
  endforeach()
  set_source_files_properties(${paths} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
