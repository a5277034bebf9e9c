// Component classifier: what lbs_classifier.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

constexpr int LBS_SVM_FEATURES = 29;

// 0 text, 1 picture, 2 structured picture, 3 ruled line.
uint32_t lbs_svm_classify_cc_75dpi(LBS_Context* ctx, const LBS_Component* cc);
uint32_t lbs_svm_classify_cc_300dpi(LBS_Context* ctx, const LBS_Component* cc);
void lbs_svm_calc_features(LBS_Context* ctx, const LBS_Component* cc, int32_t* features);
