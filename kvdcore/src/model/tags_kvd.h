// The model's parameter catalogue: enum_kvdtags creates the model's 111
// parameters in their fixed order, applies the model's adjustments and adds
// them to the collection. The core hands it to the collection's factory
// (kvdtags, src/tags/tags.h).
//
// The order is visible outside: KvdParGetChoiceA(0, i) answers the id at
// position i + 1, saved parameter files follow it, and updates run over the
// parameters in it. Constructors may read parameters created before them.
#pragma once

#include <cstddef>

class IKvdTags2;
class IScanCtrl;
class IUnknown;
class IVirtualScanner;

// Number of parameters the catalogue creates.
constexpr std::size_t KVD_CATALOGUE_SIZE = 111;

// The ids in catalogue order.
extern const int kKvdCatalogueIds[KVD_CATALOGUE_SIZE];

// The catalogue (a KvdTagCatalogue): adds every tag in catalogue order;
// answers 0. The settings are not used.
int enum_kvdtags(IKvdTags2* tags, IScanCtrl* scan, IVirtualScanner* scanner, IUnknown* settings);
