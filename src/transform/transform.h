// The model transformation engine: pass interfaces, the analysis cache,
// execution and its log, pipelines, the if-else pass and the pass manager.
#pragma once

#include "transform/base/action_type.h"
#include "transform/base/pass.h"
#include "transform/base/pass_interfaces.h"
#include "transform/execution/analysis_cache.h"
#include "transform/execution/analysis_result.h"
#include "transform/execution/execution.h"
#include "transform/execution/log.h"
#include "transform/pass_manager/pass_manager.h"
#include "transform/passes/special/if_else.h"
#include "transform/passes/special/pipeline.h"
