# Runs the layering check on small source trees: a member defined outside the library whose header
# declares its class must stop it, and what only looks like such a definition must not.
# Usage: cmake -DWORK_DIR=<folder> -P layering_test.cmake
set(check ${CMAKE_CURRENT_LIST_DIR}/layering.cmake)

# The headers every case starts from: a job class with a nested type in `jobs`, an options struct in
# `options` (the same level as `jobs`).
set(job_header [=[
#pragma once
namespace morvane {
struct TOptions;
class TJob {
public:
    enum class Kind { Files, Image };
    struct TSourceSettings {
        int Count = 0;
    };
    explicit TJob(int id);
    ~TJob();
    int Id() const;
    TSourceSettings Sources;
};
} // namespace morvane
]=])
set(options_header [=[
#pragma once
namespace morvane {
struct TOptions { int Retries = 0; int Total() const; };
}
]=])

set(failures "")
# check_tree(NAME EXPECTED FILE CONTENT): EXPECTED is "passes" or the text the failure must name.
function(check_tree name expected file content)
    set(tree ${WORK_DIR}/layering_cases/${name})
    file(REMOVE_RECURSE ${tree})
    file(WRITE ${tree}/jobs/job.h "${job_header}")
    file(WRITE ${tree}/options/options.h "${options_header}")
    file(WRITE ${tree}/${file} "${content}")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${check}
                    RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
    if(expected STREQUAL "passes")
        if(NOT result EQUAL 0)
            string(APPEND failures "${name}: the check failed: ${output}\n")
        endif()
    elseif(result EQUAL 0)
        string(APPEND failures "${name}: the check passed, expected it to name ${expected}\n")
    elseif(NOT output MATCHES "${expected}")
        string(APPEND failures "${name}: expected the failure to name ${expected}: ${output}\n")
    endif()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

check_tree(member_in_higher_library "engine/run.cpp: TJob::Id is defined outside" engine/run.cpp [=[
#include "jobs/job.h"
namespace morvane {
int TJob::Id() const { return 1; }
}
]=])
check_tree(constructor_in_higher_library "storage/job_parts.cpp: TJob::TJob is defined outside"
           storage/job_parts.cpp [=[
#include "jobs/job.h"
namespace morvane {
TJob::TJob(int id) {}
}
]=])
check_tree(destructor_with_namespace "storage/job_parts.cpp: TJob::~TJob is defined outside"
           storage/job_parts.cpp [=[
#include "jobs/job.h"
morvane::TJob::~TJob() {}
]=])
check_tree(member_of_sibling_library "jobs/job.cpp: TOptions::Total is defined outside" jobs/job.cpp [=[
#include "options/options.h"
namespace morvane {
int TOptions::Total() const { return Retries; }
}
]=])
check_tree(member_in_own_library passes jobs/job.cpp [=[
#include "jobs/job.h"
namespace morvane {
TJob::TJob(int id) {}
TJob::~TJob() = default;
int TJob::Id() const { return 1; }
}
]=])
check_tree(look_alikes_of_definitions passes engine/run.cpp [=[
#include "jobs/job.h"
#include <optional>
namespace morvane {
namespace {
struct TCounter {
    static int count;
    static int Next();
};
int TCounter::count = 0;
int TCounter::Next() { return ++count; }
} // namespace
TJob::TSourceSettings SourcesOf(const TJob& job) { return job.Sources; }
TJob::Kind KindOf(const TJob& job) { return TJob::Kind::Files; }
std::optional<int> NoCount() { return std::nullopt; }
int Count(const TJob& job) {
    return TJob::TSourceSettings().Count + job.Id();
}
}
]=])

# The process-wide state: the options, the catalogue and the program's folders are handed down, the
# process flags and the accessors' own definitions stay.
check_tree(options_reached_from_engine "engine/run.cpp: uses GlobalOptions" engine/run.cpp [=[
#include "options/options.h"
namespace morvane {
int Retries() { return GlobalOptions().Retries; }
}
]=])
check_tree(program_folder_reached_from_core "core/setup.cpp: uses Program" core/setup.cpp [=[
namespace morvane {
QString JobsList() { return Program().ApplicationDirectory + "/jobs"; }
}
]=])
check_tree(folder_and_flag_on_one_line "jobs/log.cpp: uses Program" jobs/log.cpp [=[
namespace morvane {
void Save() { if (!Program().ClosingRequested) Write(Program().ApplicationDirectory); }
}
]=])
check_tree(catalogue_reached_from_scheduler "scheduler/tick.cpp: uses Catalogue" scheduler/tick.cpp [=[
namespace morvane {
int Language() { return Catalogue().CurrentLanguageIndex; }
}
]=])
check_tree(process_flags_below_the_windows passes scheduler/tick.cpp [=[
namespace morvane {
// The owner hands GlobalOptions() to the scheduler.
bool Closing() { return Program().ClosingRequested || Program().StartedElevated.load(); }
int Retries(const TOptions& options) { return options.Retries; }
}
]=])
check_tree(accessor_defined_in_its_library passes options/options.cpp [=[
namespace morvane {
TOptions& GlobalOptions() { static TOptions options; return options; }
}
]=])
check_tree(windows_reach_the_state passes control/commands.cpp [=[
namespace morvane {
TRunContext Context() { return {GlobalOptions(), Program().ApplicationDirectory}; }
}
]=])

if(failures)
    message(FATAL_ERROR "Layering check cases failed:\n${failures}")
endif()
