#' Compare fits of the same data
#'
#' Runs `pelmoran-compare` on the fits: the information criteria side by
#' side, a likelihood-ratio test of each nested pair, and the relative bias
#' of the unidimensional loadings against the bi-factor ones.
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... further `"pelmoran_fit"` objects of the same data.
#' @return An object of class `"pelmoran_anova"`: a list of data frames
#'   `fits` (one row per fit), `pairs` (one row per pair, with `lr`, `df`
#'   and `p` for nested ones) and `bias` (or `NULL`), and `screen`, what the
#'   program printed.
#' @export
anova.pelmoran_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  labels <- fit_labels(match.call(expand.dots = TRUE)[-1], length(fits))
  if (length(fits) < 2) stop("anova needs two fits or more", call. = FALSE)
  for (i in seq_along(fits)) {
    if (!inherits(fits[[i]], "pelmoran_fit")) {
      stop(sprintf("'%s' is not a pelmoran fit", labels[i]), call. = FALSE)
    }
  }
  dir <- tempfile("pelmoran-compare")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  for (i in seq_along(fits)) {
    writeLines(fits[[i]]$files$json, file.path(dir, paste0(labels[i], ".json")),
               useBytes = TRUE)
    if (!is.null(fits[[i]]$files$items)) {
      writeLines(fits[[i]]$files$items,
                 file.path(dir, paste0(labels[i], ".items.csv")), useBytes = TRUE)
    }
  }
  screen <- run_program("pelmoran-compare",
                        c(labels, "--csv", "comparison.csv"), dir)
  bias <- file.path(dir, "comparison.bias.csv")
  structure(list(
    fits = read_table(file.path(dir, "comparison.csv")),
    pairs = read_table(file.path(dir, "comparison.pairs.csv")),
    bias = if (file.exists(bias)) read_table(bias) else NULL,
    screen = screen), class = "pelmoran_anova")
}

# The names the fits were given in the call, where they make base names
# (letters, digits and underscores, unique), else fit1, fit2, ...
fit_labels <- function(args, n) {
  given <- vapply(as.list(args)[seq_len(n)], function(a) paste(deparse(a), collapse = ""),
                  character(1))
  given <- given[seq_len(n)]
  if (n > 0 && all(grepl("^[A-Za-z][A-Za-z0-9_]{0,30}$", given)) &&
      !anyDuplicated(given)) {
    return(given)
  }
  paste0("fit", seq_len(n))
}

#' @export
print.pelmoran_anova <- function(x, ...) {
  shown <- intersect(c("fit", "structure", "item_model", "log_likelihood",
                       "free_parameters", "aic", "bic", "sabic", "converged"),
                     names(x$fits))
  print(x$fits[, shown], row.names = FALSE)
  cat("\n")
  shown <- intersect(c("first", "second", "nested", "lr", "df", "p", "arpb",
                       "warnings"), names(x$pairs))
  print(x$pairs[, shown], row.names = FALSE, na.print = "")
  invisible(x)
}
