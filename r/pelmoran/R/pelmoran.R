# The structures the programs offer, each with the options of
# pelmoran-prepare that ask for it. A new structure is one more entry.
structure_options <- list(
  bifactor = function(subsets) subset_options(subsets),
  unidimensional = function(subsets) "--unidimensional",
  correlated = function(subsets) c(subset_options(subsets), "--model", "correlated"),
  "second-order" = function(subsets) c(subset_options(subsets), "--model", "second-order"),
  "two-tier" = function(subsets) c(subset_options(subsets), "--model", "two-tier")
)

item_models <- c(graded = "graded", rating = "rating")

#' Fit an item factor model to a data frame
#'
#' Writes the data frame, runs `pelmoran-prepare`, `pelmoran` (with
#' `--accelerate`, as the preparer's printed command does) and
#' `pelmoran-report` in a temporary folder (or in `dir`, kept), and returns
#' the results as an object of class `"pelmoran_fit"`.
#'
#' Item columns may be integers, whole numbers, factors or ordered factors
#' (a factor's categories are its levels, in order; a level nobody chose is
#' no category). Any other item column is refused with an error naming it.
#' Values in `missing` (`NA` always) become missing answers.
#'
#' @param data a data frame, one row per respondent.
#' @param subsets a named list of character vectors: the specific subsets
#'   and their items. `NULL` for a unidimensional model of every column but
#'   `id` and `weights`.
#' @param reverse names of reverse-keyed items, recoded so that their
#'   highest value is the lowest category.
#' @param id name of the column of respondent identifiers (kept by
#'   [fscores()]).
#' @param weights name of a column of frequency weights.
#' @param model `"graded"` or `"rating"` (the rating-scale model).
#' @param structure `"bifactor"` (the default with `subsets`),
#'   `"unidimensional"`, or a structure of docs/structures.md:
#'   `"correlated"` (each subset a correlated factor), `"second-order"` (one
#'   factor above three subsets or more) or `"two-tier"` (the subsets of
#'   `primaries` correlated primary dimensions, the others specific ones).
#' @param primaries two-tier: the names of the subsets that are primary
#'   dimensions.
#' @param cross_loadings correlated or two-tier: a named character vector,
#'   item = the subset of its second primary (`c(A3 = "C")`).
#' @param missing values that mark a missing answer, besides `NA`.
#' @param tolerance the convergence criterion: the run stops once the
#'   largest change of a cycle is at most this (`NULL`: it runs every one
#'   of `cycles`).
#' @param threads the most threads the fit uses (`NULL`: the program's
#'   choice). Results are the same at any count.
#' @param groups not available yet; must be `NULL`.
#' @param primary_only items that load on the primary dimension alone.
#' @param cycles the most EM cycles.
#' @param scores whether to compute person scores.
#' @param dir a folder to run in and keep; `NULL` runs in a temporary
#'   folder, removed afterwards.
#' @param base the base name of the files in the folder.
#' @param ... not used; a named argument here is an error.
#' @return An object of class `"pelmoran_fit"`: a list with `results` (the
#'   results file, as read by [jsonlite::fromJSON()] without
#'   simplification), `tables` (the report's tables as data frames),
#'   `files` (the text of the files another program reads again), `call`
#'   and `dir` (the folder kept, or `NULL`).
#' @examples
#' \dontrun{
#' survey <- read.csv(system.file("extdata", "survey.csv", package = "pelmoran"))
#' fit <- pelmoran(survey, subsets = list(A = paste0("A", 1:5),
#'                                        C = paste0("C", 1:5)), id = "id")
#' summary(fit)
#' }
#' @export
pelmoran <- function(data, subsets = NULL, reverse = NULL, id = NULL,
                     weights = NULL, model = c("graded", "rating"),
                     structure = NULL, missing = NA, tolerance = 1e-4,
                     threads = NULL, groups = NULL, primary_only = NULL,
                     cycles = 500, scores = TRUE, dir = NULL,
                     base = "fit", primaries = NULL, cross_loadings = NULL, ...) {
  call <- match.call()
  extra <- list(...)
  if (length(extra) > 0) {
    stop("unknown arguments: ", paste(names(extra), collapse = ", "),
         call. = FALSE)
  }
  if (!is.null(groups)) {
    stop("groups are not available yet: fit each group on its own and ",
         "leave groups = NULL", call. = FALSE)
  }
  if (!is.data.frame(data)) stop("data must be a data frame", call. = FALSE)
  model <- match.arg(model)
  structure <- check_structure(structure, subsets)
  items <- item_columns(data, subsets, primary_only, id, weights)
  table <- response_table(data, items, id, weights, missing)

  keep <- !is.null(dir)
  if (keep) {
    dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  } else {
    dir <- tempfile("pelmoran")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  }
  data_file <- paste0(base, ".data.csv")
  write_csv(table, file.path(dir, data_file))

  args <- c(data_file, "-o", base, "--cycles", format_number(cycles),
            structure_options[[structure]](subsets))
  if (structure == "unidimensional") {
    args <- c(args, "--items", paste(items, collapse = ","))
  } else if (length(primary_only) > 0) {
    args <- c(args, "--primary-only", paste(primary_only, collapse = ","))
  }
  if (length(reverse) > 0) {
    unknown <- setdiff(reverse, items)
    if (length(unknown) > 0) {
      stop("reverse names columns that are not items: ",
           paste(unknown, collapse = ", "), call. = FALSE)
    }
    args <- c(args, "--reverse", paste(reverse, collapse = ","))
  }
  if (model == "rating") args <- c(args, "--rating-scale")
  if (length(primaries) > 0) args <- c(args, "--primaries", paste(primaries, collapse = ","))
  for (item in names(cross_loadings)) {
    args <- c(args, "--cross-loading", paste0(item, "=", cross_loadings[[item]]))
  }
  if (!is.null(id)) args <- c(args, "--id", id)
  if (!is.null(weights)) args <- c(args, "--weight", weights)
  if (isTRUE(scores)) args <- c(args, "--scores")
  run_program("pelmoran-prepare", args, dir)

  fit_args <- c("--accelerate", "--quiet")
  if (!is.null(tolerance)) fit_args <- c(fit_args, "--tolerance", format_number(tolerance))
  if (!is.null(threads)) fit_args <- c(fit_args, "--threads", format_number(threads))
  run_program("pelmoran", c(fit_args, base), dir)
  run_program("pelmoran-report", c("--quiet", base), dir)

  fit <- read_fit(dir, base)
  fit$call <- call
  fit$id <- id
  fit$levels <- Filter(Negate(is.null), lapply(data[items], levels))
  fit$dir <- if (keep) normalizePath(dir) else NULL
  fit
}

check_structure <- function(structure, subsets) {
  if (is.null(structure)) {
    structure <- if (length(subsets) > 0) "bifactor" else "unidimensional"
  }
  if (!is.character(structure) || length(structure) != 1 ||
      !structure %in% names(structure_options)) {
    stop(sprintf("structure must be one of %s, not %s",
                 paste0("\"", names(structure_options), "\"", collapse = ", "),
                 paste(deparse(structure), collapse = " ")), call. = FALSE)
  }
  if (structure != "unidimensional" && length(subsets) == 0) {
    stop("structure = \"", structure, "\" needs subsets: a named list of the ",
         "items of each specific subset", call. = FALSE)
  }
  structure
}

subset_options <- function(subsets) {
  unlist(lapply(names(subsets), function(name) {
    c("--subset", paste0(name, "=", paste(subsets[[name]], collapse = ",")))
  }))
}

# The item columns: those the subsets name (with primary_only), else every
# column but the id and the weights.
item_columns <- function(data, subsets, primary_only, id, weights) {
  for (column in c(id, weights)) {
    if (!column %in% names(data)) {
      stop(sprintf("no column '%s' in the data", column), call. = FALSE)
    }
  }
  if (length(subsets) > 0) {
    if (!is.list(subsets) || is.null(names(subsets)) ||
        any(!nzchar(names(subsets)))) {
      stop("subsets must be a named list of item names", call. = FALSE)
    }
    items <- unique(c(unlist(subsets, use.names = FALSE), primary_only))
  } else {
    items <- setdiff(names(data), c(id, weights))
  }
  unknown <- setdiff(items, names(data))
  if (length(unknown) > 0) {
    stop("no column of the data is named ", paste(unknown, collapse = ", "),
         call. = FALSE)
  }
  if (length(items) == 0) stop("the data have no item column", call. = FALSE)
  # Commas and equals signs separate the names in the preparer's lists.
  listed <- c(items, names(subsets))
  odd <- listed[grepl("[,=]", listed)]
  if (length(odd) > 0) {
    stop(sprintf("the name '%s' holds a comma or an equals sign; rename it", odd[1]),
         call. = FALSE)
  }
  items
}

# The data as the preparer reads them: each item as whole numbers (a
# factor as its level numbers), missing answers as empty cells.
response_table <- function(data, items, id, weights, missing) {
  out <- list()
  if (!is.null(id)) out[[id]] <- as.character(data[[id]])
  for (item in items) out[[item]] <- item_codes(data[[item]], item, missing)
  if (!is.null(weights)) {
    w <- data[[weights]]
    if (!is.numeric(w)) {
      stop(sprintf("the weights column '%s' is not numeric", weights),
           call. = FALSE)
    }
    out[[weights]] <- w
  }
  out
}

item_codes <- function(x, name, missing) {
  if (is.factor(x)) {
    codes <- as.integer(x)
    codes[as.character(x) %in% as.character(missing[!is.na(missing)])] <- NA
    return(codes)
  }
  if (!is.numeric(x) || is.object(x)) {
    stop(sprintf(paste0("column '%s' is %s, not integers or a factor: ",
                        "convert it to integer codes or a factor"),
                 name, class(x)[1]), call. = FALSE)
  }
  x[x %in% missing] <- NA
  given <- x[!is.na(x)]
  if (any(!is.finite(given)) || any(given != round(given))) {
    stop(sprintf("column '%s' holds values that are not whole numbers", name),
         call. = FALSE)
  }
  as.integer(x)
}

# Numbers in the shortest form that reads back to the same double, text
# in quotes, missing values as empty cells.
write_csv <- function(columns, path) {
  cells <- lapply(columns, function(x) {
    if (is.character(x)) {
      out <- paste0("\"", gsub("\"", "\"\"", x, fixed = TRUE), "\"")
    } else {
      out <- format_number(x)
    }
    out[is.na(x)] <- ""
    out
  })
  header <- paste0("\"", gsub("\"", "\"\"", names(columns), fixed = TRUE), "\"")
  lines <- c(paste(header, collapse = ","),
             do.call(paste, c(unname(cells), sep = ",")))
  writeLines(lines, path, useBytes = TRUE)
}

format_number <- function(x) {
  out <- character(length(x))
  for (i in seq_along(x)) {
    v <- x[i]
    if (is.na(v)) next
    if (is.integer(v)) {
      out[i] <- as.character(v)
      next
    }
    for (digits in 15:17) {
      out[i] <- sprintf("%.*g", digits, v)
      if (as.numeric(out[i]) == v) break
    }
  }
  out
}
