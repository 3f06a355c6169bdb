# The layers, each a folder of the source tree, and the layers whose headers
# the files of each may include, its own among them. "*" is every header of
# the tree. The resources (res/) are in no list but the ui's. A folder of the
# tree that is no layer (tests/, bench/) is no layer's to use but the ui's; a
# header outside the tree (the system's, the toolchain's) is anyone's.
# A layer whose folder does not exist yet is kept here all the same, so that
# it is held to its list from its first file.
# Read by CMakeLists.txt and cmake/CheckLayers.cmake.
set(LAYERS base platform model net feeds sync ui res)
set(LAYER_USES_base     base)
set(LAYER_USES_platform base platform)
set(LAYER_USES_model    base model)
set(LAYER_USES_net      base net)
set(LAYER_USES_feeds    base model net feeds)
set(LAYER_USES_sync     base model net feeds sync)
set(LAYER_USES_ui       *)
set(LAYER_USES_res      res)
