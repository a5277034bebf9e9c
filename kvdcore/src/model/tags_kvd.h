// The model's parameter catalogue: enum_kvdtags (declared in src/tags/tags.h)
// creates the model's 111 parameters in their fixed order, applies the
// model's adjustments and adds them to the collection.
//
// The order is visible outside: KvdParGetChoiceA(0, i) answers the id at
// position i + 1, saved parameter files follow it, and updates run over the
// parameters in it. Constructors may read parameters created before them.
#pragma once

#include <cstddef>

// Number of parameters the catalogue creates.
constexpr std::size_t KVD_CATALOGUE_SIZE = 111;

// The ids in catalogue order.
extern const int kKvdCatalogueIds[KVD_CATALOGUE_SIZE];
