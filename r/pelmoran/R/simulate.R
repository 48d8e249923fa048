#' Simulate answers from a known model
#'
#' Runs `pelmoran-simulate` and returns the simulated answers as a data
#' frame with the generating parameters; the same seed gives the same data
#' on every machine.
#'
#' @param records number of respondents.
#' @param items number of items.
#' @param subsets number of specific subsets of consecutive items.
#' @param categories number of categories.
#' @param seed the seed of the random numbers (a whole number, up to
#'   2^64 - 1; give large ones as text).
#' @param ... further options of `pelmoran-simulate`, named with
#'   underscores for its dashes: `missing = 0.1`, `unidimensional = TRUE`,
#'   `rating_scale = TRUE`, `primary_loadings = c(0.5, 0.8)`,
#'   `weights = "random"`, ... (`TRUE` gives a flag).
#' @return A list of class `"pelmoran_simulation"`: `data` (a data frame
#'   of items `I1`, `I2`, ... with categories 1..K and `NA` for a missing
#'   answer, and `weight` when the records carry weights), `subsets` (a
#'   list of item names for [pelmoran()]) and `truth` (the generating
#'   loadings and thresholds, one row per item).
#' @examples
#' \dontrun{
#' sim <- simulate_pelmoran(records = 500, seed = 7)
#' fit <- pelmoran(sim$data, subsets = sim$subsets)
#' }
#' @export
simulate_pelmoran <- function(records = 1000, items = 12, subsets = 3,
                              categories = 4, seed = 1, ...) {
  options <- list(records = records, items = items, subsets = subsets,
                  categories = categories, seed = seed, ...)
  if ("from_zero" %in% names(options) || "output" %in% names(options)) {
    stop("from_zero and output are chosen by simulate_pelmoran itself",
         call. = FALSE)
  }
  dir <- tempfile("pelmoran-simulate")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  run_program("pelmoran-simulate", c("-o", "sim", option_arguments(options)), dir)
  problem <- read_problem(file.path(dir, "sim.DEF"))
  truth <- utils::read.delim(file.path(dir, "sim.true.tsv"),
                             stringsAsFactors = FALSE)
  items_simulated <- names(problem$data)[seq_len(problem$items)]
  in_subset <- truth$subset > 0
  groups <- split(items_simulated[in_subset], truth$subset[in_subset])
  names(groups) <- paste0("S", names(groups))
  structure(list(data = problem$data, subsets = groups, truth = truth),
            class = "pelmoran_simulation")
}

#' @export
print.pelmoran_simulation <- function(x, ...) {
  cat(sprintf("Simulated answers: %d records, %d items in %d subsets\n",
              nrow(x$data), length(unlist(x$subsets)), length(x$subsets)))
  invisible(x)
}

# Named R arguments as command-line options: a_b = v gives --a-b v,
# TRUE a flag, FALSE nothing.
option_arguments <- function(options) {
  unlist(lapply(names(options), function(name) {
    value <- options[[name]]
    flag <- paste0("--", gsub("_", "-", name))
    if (is.logical(value)) return(if (isTRUE(value)) flag else character())
    c(flag, if (is.numeric(value)) format_number(value) else as.character(value))
  }))
}

# The answers of a simulated problem file: the data format is the simple
# one the simulator writes, (nX,kIw) with an optional weight field Fw.d;
# its first record holds the category counts.
read_problem <- function(path) {
  lines <- readLines(path, warn = FALSE)
  at <- grep("^\\(", lines)[1]
  parts <- regmatches(lines[at], regexec(
    "^\\(([0-9]+)X,([0-9]+)I([0-9]+)(,F([0-9]+)\\.[0-9]+)?\\)", lines[at]))[[1]]
  if (length(parts) == 0) {
    stop("unexpected data format in the simulated problem: ", lines[at],
         call. = FALSE)
  }
  skip <- as.integer(parts[2])
  n <- as.integer(parts[3])
  width <- as.integer(parts[4])
  records <- lines[-seq_len(at + 1)]
  records <- records[nzchar(records)]
  starts <- skip + (seq_len(n) - 1) * width + 1
  data <- lapply(seq_len(n), function(i) {
    code <- as.integer(substr(records, starts[i], starts[i] + width - 1))
    code[code == 0] <- NA
    code
  })
  names(data) <- paste0("I", seq_len(n))
  if (nzchar(parts[6])) {
    from <- skip + n * width + 1
    data$weight <- as.numeric(substr(records, from, from + as.integer(parts[6]) - 1))
  }
  list(items = n, data = as.data.frame(data))
}
