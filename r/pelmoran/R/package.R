#' pelmoran: item factor analysis from R with the PELMORAN programs
#'
#' [pelmoran()] fits a model to a data frame; the methods of its result
#' ([summary()], [coef()], [logLik()], [anova()], [plot()], [fscores()],
#' [itemfit()], [m2()], [ld()], [omega()], [summed_scores()]) read the
#' programs' results. [simulate_pelmoran()] and [pelmoran_study()] run
#' simulations. The programs are found as [pelmoran_program()] says.
#'
#' @importFrom stats coef logLik nobs vcov fitted residuals anova
#' @docType package
#' @name pelmoran-package
#' @aliases pelmoran-package
#' @keywords internal
NULL
