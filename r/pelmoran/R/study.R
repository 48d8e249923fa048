#' Run a simulation study
#'
#' Runs `pelmoran-study run` and `pelmoran-study collect` on a design and
#' returns the collected tables.
#'
#' @param design the design: a path to its JSON file, or a list of the same
#'   fields (`factors` entries are arrays: give every factor's levels as a
#'   vector, a range factor as a list of ranges).
#' @param dir the study's folder, kept; `NULL` runs in a temporary folder.
#' @param jobs fits run at once (`NULL`: the program's choice).
#' @return A named list of data frames, one per table `study.NAME.csv`
#'   (`fits`, `parameters`, ...).
#' @export
pelmoran_study <- function(design, dir = NULL, jobs = NULL) {
  work <- tempfile("pelmoran-study")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  if (is.character(design) && length(design) == 1) {
    if (!file.exists(design)) stop("no design file ", design, call. = FALSE)
    design_file <- normalizePath(design)
  } else if (is.list(design)) {
    design$factors <- lapply(design$factors, function(x) if (is.list(x)) x else I(x))
    design_file <- file.path(work, "design.json")
    jsonlite::write_json(design, design_file, auto_unbox = TRUE, digits = NA,
                         pretty = TRUE)
  } else {
    stop("design must be a design file's path or a list", call. = FALSE)
  }
  if (is.null(dir)) dir <- file.path(work, "study")
  dir <- file.path(normalizePath(dirname(dir)), basename(dir))
  args <- c("run", design_file, "-o", dir, "--quiet")
  if (!is.null(jobs)) args <- c(args, "--jobs", as.integer(jobs))
  run_program("pelmoran-study", args, work)
  run_program("pelmoran-study", c("collect", dir, "--quiet"), work)
  read_tables(dir, "study", skip = character())
}
